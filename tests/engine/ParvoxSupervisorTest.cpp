// The application's engine supervisor pointed at the build's resource and
// program folders: it installs the speech models with the engine's own
// "pull" and starts the engine on its usual port until it answers, as on a
// user's first start.

#include "EngineProcess.h"
#include "PortListeners.h"
#include "Settle.h"
#include "engines/EngineLayout.h"
#include "engines/EngineSupervisor.h"
#include "engines/SpeechModels.h"
#include "speech/SpeechClient.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

TEST(ParvoxSupervisor, InstallsTheModelsAndStartsTheEngineUntilItAnswers)
{
    EngineHost host = EngineHost::current();
    host.resourceFolder = QStringLiteral(KOLVI_RESOURCES_DIR);
    host.programFolder = QStringLiteral(KOLVI_PROGRAMS_DIR);
    host.architecture = QStringLiteral(KOLVI_ENGINE_ARCH);
    if (systemPortListeners()->owner(host.speechPort) != ListenerOwner::None)
        GTEST_SKIP() << "something already listens on port " << host.speechPort;
    ASSERT_FALSE(SpeechModels::installed(EngineLayout::speechModelsFolder()));

    EngineSupervisor::Options options;
    options.enabled = true;
    options.host = host;
    EngineSupervisor supervisor(options);
    settle(supervisor.startSpeech());
    ASSERT_TRUE(supervisor.speech().is(EngineState::Kind::Ready)) << supervisor.speech().describe().toStdString();
    EXPECT_EQ(supervisor.speech(), EngineState::ready(false));
    EXPECT_TRUE(supervisor.models().is(ModelState::Kind::Ready)) << supervisor.models().describe().toStdString();
    EXPECT_TRUE(SpeechModels::installed(EngineLayout::speechModelsFolder()));

    // The engine it started transcribes for the application's batch client.
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort(host.speechPort);
    SpeechClient client;
    const auto result = settle(client.transcribe(spokenSentence(0).wavFile, base));
    ASSERT_EQ(result.failure(), std::nullopt);
    ASSERT_TRUE(result.value);
    EXPECT_FALSE(result.value->text.trimmed().isEmpty());

    supervisor.shutdown();
    EXPECT_EQ(systemPortListeners()->owner(host.speechPort), ListenerOwner::None);
}
