#pragma once

// One compiled-in icon: its resource name and its UTF-8 bytes (also
// zero-terminated one byte past size).
struct EmbeddedResource
{
    const char* resourceName;
    const char* data;
    int size;
};

extern const EmbeddedResource embeddedIconResources[];
extern const int numEmbeddedIconResources;
