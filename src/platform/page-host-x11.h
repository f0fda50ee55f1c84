#pragma once

namespace platform
{
// The page host's plug window can vanish at any moment (the child died); X requests that
// still name it fail with BadWindow. Installs, once, an X error handler that lets such
// errors pass instead of ending the program; every other error goes to the handler
// that was in place. Message thread.
void tolerateVanishedWindows();
} // namespace platform
