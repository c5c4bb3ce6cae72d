#pragma once

#include <dlfcn.h>

namespace kelvarin::test
{
// What a host application does before it opens plug-in windows: X protocol errors are reported to
// a handler instead of ending the process. JUCE installs one itself only in its own standalone
// applications; without one, a window-manager atom that a bare X server (Xvfb) does not have,
// such as WM_STATE, ends the process at the first window. Does nothing without libX11.
inline void ignoreXErrors()
{
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    if (void* x11 = dlopen("libX11.so.6", RTLD_LAZY))
        if (auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
}
} // namespace kelvarin::test
