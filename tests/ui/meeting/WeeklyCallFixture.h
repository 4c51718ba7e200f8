#pragma once

#include "LibraryFixture.h"
#include "playback/FakePlaybackBackend.h"

#include <gtest/gtest.h>

#include <memory>

namespace kolvi::testing {

// A library holding one meeting, "Weekly call": three turns (fixed ids 1-3:
// Speaker 1 at 0 s, Speaker 2 named Ada at 61.7 s with the correction "Hi!",
// Speaker 1 at 125 s), the attendees Ada and Grace, and 150 s of audio that
// the fake playback back end knows.
class WeeklyCallFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Meeting m(QStringLiteral("Weekly call"));
        m.turns = {LibraryFixture::turn(1, 0.0, QStringLiteral("Speaker 1"), QStringLiteral("hello there")),
                   LibraryFixture::turn(2, 61.7, QStringLiteral("Speaker 2"), QStringLiteral("hi"),
                                        QStringLiteral("Hi!")),
                   LibraryFixture::turn(3, 125.0, QStringLiteral("Speaker 1"), QStringLiteral("shall we start"))};
        m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 2"), QStringLiteral("Ada")}};
        m.attendees = QStringList{QStringLiteral("Ada"), QStringLiteral("Grace")};
        call = library.add(m);
        audio = library.addAudio(call, 150.0);
        backend->addFile(audio, 150.0);
    }

    LibraryFixture library;
    Meeting call;
    QString audio;
    std::shared_ptr<FakePlaybackBackend> backend = std::make_shared<FakePlaybackBackend>();
};

} // namespace kolvi::testing
