#pragma once

#include <libecal/libecal.h>

#include <string>

namespace kolvi {

// The calendar service's client functions (libecal, libedataserver and
// libical-glib, the libraries this program was built against), loaded when
// the calendars are first read rather than with the program: they bring some
// twenty more libraries with them (the service's mail and address parts,
// libsoup, NSS, SQLite, libxml2...), whose loading and binding would otherwise
// delay every start. A computer without the calendar service's libraries
// still runs Kolvi, without calendars.
struct EdsLibrary {
    // The loaded functions; loaded on the first call, from any thread, and
    // kept. Null when a library or a function is missing (a later call tries
    // again); failure() then says why.
    static const EdsLibrary *find() noexcept;
    static std::string failure();
    // The functions once find() has returned them.
    static const EdsLibrary &loaded() noexcept;

#define KOLVI_EDS_FUNCTION(name) decltype(&::name) name = nullptr;
#include "EdsFunctions.inc"
#undef KOLVI_EDS_FUNCTION
};

} // namespace kolvi
