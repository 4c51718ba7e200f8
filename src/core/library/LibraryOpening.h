#pragma once

#include "library/MeetingRepository.h"

#include <QString>

#include <future>
#include <memory>

namespace kolvi {

// A library read on a thread of its own, so that the program can make its
// window while the records load. The reading is what the store does when it
// opens the library (MeetingRepository::loadForUse()), started early; the
// store takes its outcome instead of reading again. Start it only once the
// library is this process's own (the single-instance lock is held): the
// reading also tidies the library. One that nobody takes is waited for when
// it goes (as std::async's result is).
class LibraryOpening {
public:
    // Starts reading the library in `root` (made when missing, as the
    // repository makes it).
    static std::shared_ptr<LibraryOpening> start(QString root);

    // The library folder as the repository names it, to compare with the
    // store's own repository's root().
    const QString &root() const noexcept { return m_root; }

    // Waits until the reading has ended.
    void wait() const;

    // Waits for the reading and gives its outcome, or throws its failure
    // (as loadForUse() would). Once only.
    MeetingRepository::LoadResult take();

private:
    explicit LibraryOpening(QString root);

    QString m_root;
    std::future<MeetingRepository::LoadResult> m_reading;
};

} // namespace kolvi
