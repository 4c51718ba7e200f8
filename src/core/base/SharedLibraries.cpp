/*
 * Opens libraries in the order given and searches them in that same order, so the first one with a
 * symbol wins. The handles belong to the set and are closed with it.
 */
#include "base/SharedLibraries.h"

#include <dlfcn.h>

#include <utility>

namespace kolvi {

std::optional<SharedLibraries> SharedLibraries::open(std::initializer_list<const char *> names, std::string &failure)
{
    SharedLibraries libraries;
    for (const char *name : names) {
        void *handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = ::dlerror();
            failure = why ? std::string(why) : std::string(name) + ": cannot be loaded";
            // Leaving here destroys the set, which closes the libraries opened before the failing
            // one.
            return std::nullopt;
        }
        libraries.m_handles.push_back(handle);
    }
    failure.clear();
    return libraries;
}

// The source is left with no handles, so each is closed once.
SharedLibraries::SharedLibraries(SharedLibraries &&other) noexcept
    : m_handles(std::exchange(other.m_handles, {}))
{
}

SharedLibraries::~SharedLibraries()
{
    for (void *handle : m_handles)
        ::dlclose(handle);
}

void *SharedLibraries::symbol(const char *name) const noexcept
{
    for (void *handle : m_handles)
        if (void *found = ::dlsym(handle, name))
            return found;
    return nullptr;
}

} // namespace kolvi
