/*
 * Binds the calendar client libraries at run time: load() opens them and looks up each function,
 * and the accessors share its one result through Loaded. A caller checks find() for null before it
 * uses loaded().
 */
#include "EdsLibrary.h"

#include "base/SharedLibraries.h"

#include <cstdlib>

namespace kolvi {
namespace {

std::optional<EdsLibrary> load(std::string &failure)
{
    std::optional<SharedLibraries> libraries = SharedLibraries::open({KOLVI_EDS_SONAMES}, failure);
    if (!libraries)
        return std::nullopt;
    EdsLibrary library;
// Expands once per entry of EdsFunctions.inc, so one missing symbol fails the whole load and no
// half-filled table gets out.
#define KOLVI_EDS_FUNCTION(name)                                                                                       \
    if (!libraries->lookUp(library.name, #name, failure))                                                              \
        return std::nullopt;
#include "EdsFunctions.inc"
#undef KOLVI_EDS_FUNCTION
    libraries->keep();
    return library;
}

using Loaded = LoadedOnce<EdsLibrary, &load>;

} // namespace

const EdsLibrary *EdsLibrary::find() noexcept { return Loaded::find(); }

std::string EdsLibrary::failure() { return Loaded::failure(); }

const EdsLibrary &EdsLibrary::loaded() noexcept
{
    const EdsLibrary *library = find();
    if (!library)
        std::abort(); // a call before find() succeeded: a fault of the caller
    return *library;
}

} // namespace kolvi
