#include "library/LibraryOpening.h"

#include <stdexcept>
#include <utility>

namespace kolvi {

LibraryOpening::LibraryOpening(QString root)
    : m_root(std::move(root))
{
}

std::shared_ptr<LibraryOpening> LibraryOpening::start(QString root)
{
    // The repository's own spelling of the folder, made on this thread so
    // that the comparison with the store's needs no file system access.
    std::shared_ptr<LibraryOpening> opening(new LibraryOpening(MeetingRepository::normalizedRoot(root)));
    opening->m_reading = std::async(std::launch::async, [root = std::move(root)] {
        return MeetingRepository(root).loadForUse();
    });
    return opening;
}

void LibraryOpening::wait() const
{
    if (m_reading.valid())
        m_reading.wait();
}

MeetingRepository::LoadResult LibraryOpening::take()
{
    if (!m_reading.valid())
        throw std::logic_error("The library's reading was taken already.");
    return m_reading.get();
}

} // namespace kolvi
