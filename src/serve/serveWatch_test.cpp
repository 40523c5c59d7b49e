/*
 * Pins down when RebuildClock calls a build due and which names isEditorFile takes for an editor's
 * own. The clock cases pass in time points counted from a default t0, so no test sleeps or depends
 * on the speed of the machine.
 */
#include "serveWatch.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

using namespace std::chrono_literals;
using Clock = RebuildClock::Clock;

TEST(RebuildClock, ABurstIsOneBuildOnceQuietAndEndlessChangesStillBuild) {
  RebuildClock clock(20ms, 500ms);
  Clock::time_point t0{};
  EXPECT_FALSE(clock.due()) << "nothing changed";
  clock.changed(t0);
  clock.changed(t0 + 5ms);
  clock.changed(t0 + 12ms);
  EXPECT_EQ(clock.due(), t0 + 32ms) << "20 ms after the last change of the burst";

  RebuildClock endless(20ms, 500ms);
  // The changes come 5 ms apart, so 20 ms of quiet never happens; the last one, at 1995 ms, would
  // by itself ask for 2015 ms, and the limit of 500 ms has to win.
  for (auto at = 0ms; at < 2000ms; at += 5ms) endless.changed(t0 + at);
  EXPECT_EQ(endless.due(), t0 + 500ms) << "500 ms after the first change at the latest";
}

TEST(RebuildClock, ChangesDuringABuildGiveExactlyOneBuildAfterIt) {
  RebuildClock clock(20ms, 500ms);
  Clock::time_point t0{};
  clock.changed(t0);
  clock.started();
  EXPECT_FALSE(clock.due()) << "the running build holds the change";
  clock.changed(t0 + 30ms);
  clock.changed(t0 + 40ms);
  EXPECT_FALSE(clock.due()) << "never while a build runs";
  clock.ended();
  // The last change came at 40 ms, so 40 + 20 gives 60 ms.
  EXPECT_EQ(clock.due(), t0 + 60ms);
  clock.started();
  clock.ended();
  EXPECT_FALSE(clock.due()) << "one build after it, not two";
}

TEST(IsEditorFile, TellsAnEditorsOwnFilesFromTheSitesFiles) {
  for (const char* name : {".index.html.swp", ".index.html.swx", ".a.json.swo", "4913",
                           "index.html~", ".#index.html", "#index.html#", ".a.html.kate-swp",
                           "a.html___jb_tmp___", "a.html___jb_old___", ".goutputstream-7XK2Q1"}) {
    EXPECT_TRUE(isEditorFile(name)) << name;
  }
  // Near misses: marks with no name around them, and "a.swp" without its leading dot.
  for (const char* name : {"index.html", ".swp", "a.swp", ".htaccess", "~", "#", "##", "4914",
                           "49130", "a#b#", "notes.md", ".well-known"}) {
    EXPECT_FALSE(isEditorFile(name)) << name;
  }
}

}  // namespace

}  // namespace pavimero
