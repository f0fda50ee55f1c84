#pragma once

namespace platform
{
// The width and height of the X server's default screen, or false when no server answers.
// For the moment before the toolkit knows any display.
bool defaultScreenSize (int& width, int& height);
} // namespace platform
