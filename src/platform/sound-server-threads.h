#pragma once

namespace platform
{
// The names of the sound server connections' loop threads, as the system lists them: the render's
// own loop, which runs nothing but the playback stream, and the shared connection's, which
// carries the lists, the mixer link and the record streams.
inline constexpr const char* soundServerRenderThreadName = "tundrel-render";
inline constexpr const char* soundServerSharedThreadName = "tundrel-pulse";
} // namespace platform
