#include "observer_instance.h"

namespace zolt::host {

namespace {

// Constant-initialised: ready before any constructor or interposer runs.
constinit ObserverLibrary library;

} // namespace

ObserverLibrary& observerLibrary()
{
    return library;
}

} // namespace zolt::host
