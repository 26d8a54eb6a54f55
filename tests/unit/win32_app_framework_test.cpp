// The application class in the framework's manner: its one-entry message
// map and the ask for three-dimensional controls that opens the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/optimizer_app.h"
#include "fakes.h"
#include "res/resource.h"

namespace {

// The run as the program makes it, with the ask for 3D controls seen: what
// had happened by then, and an answer of our choosing.
class SeenApp : public COptimizerApp {
public:
    SeenApp(Rig& rig, BOOL answer) : COptimizerApp(rig.platform), m_rig(rig), m_answer(answer) {}

    BOOL Enable3dControls() override {
        ++asks;
        eventsBefore = m_rig.events;
        windowsBefore = m_rig.ui.lastWindow != nullptr;
        registryBefore = m_rig.registry.calls.size();
        return m_answer;
    }
    using COptimizerApp::GetMessageMap;

    int asks = 0;
    Events eventsBefore;
    bool windowsBefore = false;
    size_t registryBefore = 0;

private:
    Rig& m_rig;
    BOOL m_answer;
};

TEST(ApplicationRun, AsksForThreeDimensionalControlsFirstAndIgnoresTheAnswer) {
    std::vector<std::string> logs[2];
    std::vector<std::string> windows[2];
    for (const BOOL answer : {TRUE, FALSE}) {
        SCOPED_TRACE(answer);
        Rig rig;
        rig.Install();
        rig.bus.AddBridge(0, 14, 0x6A523B7D, 1);
        rig.bus.AddDevice(1, 0, 0x12343B7D);
        SeenApp app(rig, answer);
        EXPECT_EQ(app.InitInstance(), FALSE);

        EXPECT_EQ(app.asks, 1);
        EXPECT_TRUE(app.eventsBefore.empty()) << app.eventsBefore.front();
        EXPECT_FALSE(app.windowsBefore) << "the window was made before the ask";
        EXPECT_EQ(app.registryBefore, 0u);
        EXPECT_FALSE(rig.bus.accesses.empty());
        logs[answer] = rig.LogTexts();
        windows[answer] = rig.ui.window;
    }
    EXPECT_EQ(logs[FALSE], logs[TRUE]);
    EXPECT_EQ(windows[FALSE], windows[TRUE]);
    ASSERT_FALSE(logs[FALSE].empty());
    EXPECT_EQ(logs[FALSE].back(), "Quorlink Utility exiting");
}

// One entry, the help command, to the framework's OnHelp; chained to the
// framework's map, which has none of its own.
TEST(MessageMap, RoutesTheHelpCommandToTheFrameworksOnHelp) {
    Rig rig;
    SeenApp app(rig, TRUE);
    const AFX_APP_MSGMAP* map = app.GetMessageMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->lpEntries[0].nID, 0xE146u);
    EXPECT_TRUE(map->lpEntries[0].pfn == &CWinApp::OnHelp);
    EXPECT_EQ(map->lpEntries[1].nID, 0u) << "more than one entry";

    ASSERT_NE(map->pfnGetBaseMap, nullptr);
    const AFX_APP_MSGMAP* base = map->pfnGetBaseMap();
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base, map);
    EXPECT_EQ(base->lpEntries[0].nID, 0u);
    EXPECT_EQ(base->pfnGetBaseMap, nullptr);

    EXPECT_EQ(app.OnCmdMsg(ID_HELP), TRUE);
    for (const uint32_t other : {0xE145u, 0xE147u, 1u, 0xE146u + 0x10000u})
        EXPECT_EQ(app.OnCmdMsg(other), FALSE) << std::hex << other;
    // The help command changes nothing: no call on any port.
    EXPECT_TRUE(rig.events.empty());
}

}  // namespace
