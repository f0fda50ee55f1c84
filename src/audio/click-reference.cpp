#include "audio/click-reference.h"

ClickReference::ClickReference() : ring (new float[(size_t)ringSize]()) {}

void ClickReference::arm() noexcept
{
    clickSerial.store (0);
    generation.fetch_add (1);
    enabled.store (true);
}

ClickReference& ClickReference::shared()
{
    static ClickReference instance;
    return instance;
}
