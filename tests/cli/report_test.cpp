// The report pictures of `vstab stabilize --report DIR` and `vstab demo`,
// run through the vstab program on generated clips.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"
#include "cli/vstab_run.h"
#include "motion/smoothing.h"
#include "support/json_fields.h"
#include "vstab/report/frame_strip.h"
#include "vstab/report/plan_csv.h"
#include "vstab/report/path_plot.h"
#include "vstab/report/path_plot_data.h"
#include "vstab/report/plot_text.h"

namespace {

// PSNR in dB between two w x h areas of a grey picture, at (ax, ay) and (bx, by).
double area_psnr(const GreyPicture &p, int ax, int ay, int bx, int by, int w, int h) {
  double sum = 0.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = static_cast<double>(p.at(ax + x, ay + y)) - p.at(bx + x, by + y);
      sum += d * d;
    }
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / (static_cast<double>(w) * h)));
}

// A 160 x 120 clip of 45 frames, shaken by `shake` pixels (0: a still camera).
std::string report_clip(const std::string &name, double shake) {
  ClipSpec clip = small_clip(45);
  clip.shake = shake;
  clip.shake_angle = 0.01;
  return make_clip(name + ".mp4", clip);
}

struct ReportCase {
  const char *name;
  double shake;
  bool halves_match;
};

class ReportPictures : public ::testing::TestWithParam<ReportCase> {};

// Each pair of the strip shows the input frame beside the stabilized one: a
// still camera needs no correction (the two differ only by the re-encoding),
// a shaken one is moved back onto its smooth path and cropped.
TEST_P(ReportPictures, WritesBothPicturesWithFramesBeforeAndAfter) {
  const ReportCase &c = GetParam();
  const std::string input = report_clip(c.name, c.shake);
  TempDir dir;
  const ProgramResult run =
      vstab({"stabilize", input, dir.file("out.mp4"), "--no-sharpen", "--report", dir.file("pictures")});
  ASSERT_EQ(run.status, 0) << run.err;

  const GreyPicture plot = read_grey_picture(dir.file("pictures/path.png"));
  EXPECT_EQ(plot.width, 1200);
  EXPECT_EQ(plot.height, 900);

  // 160 x 120 pictures are shown at their size: four rows of two.
  const GreyPicture strip = read_grey_picture(dir.file("pictures/frames.png"));
  ASSERT_EQ(strip.width, 364);
  ASSERT_EQ(strip.height, 652);
  const FrameStripLayout layout = frame_strip_layout(160, 120, 4);
  for (int row = 0; row < 4; ++row) {
    const int y = layout.first_y + row * layout.row_step;
    const double psnr = area_psnr(strip, layout.before_x, y, layout.after_x, y, 160, 120);
    if (c.halves_match) {
      EXPECT_GT(psnr, 30.0) << "row " << row;
    } else {
      EXPECT_LT(psnr, 22.0) << "row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ReportPictures,
                         ::testing::Values(ReportCase{"still", 0.0, true}, ReportCase{"shaken", 6.0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The number of pixels that differ between two pictures of one size within
// rows [top, bottom).
int differing_pixels(const GreyPicture &a, const GreyPicture &b, int top, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < a.width; ++x) count += a.at(x, y) != b.at(x, y) ? 1 : 0;
  return count;
}

// Each mode's plot shows what the job applied, read from the plan file it
// wrote into the report folder: the camera path it worked from, the path
// it followed and its crop.
TEST(ReportPictures, PathPlotShowsTheAppliedPlan) {
  const std::string input = report_clip("shaken", 6.0);
  TempDir dir;
  const char *modes[2] = {"smooth", "optical"};
  GreyPicture plots[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(modes[i]);
    const std::string folder = dir.file(modes[i]);
    const ProgramResult run = vstab({"stabilize", input, dir.file(std::string(modes[i]) + ".mp4"), "--strength", "8",
                                     "--mode", modes[i], "--json", "--quiet", "--report", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    plots[i] = read_grey_picture(folder + "/path.png");
    PlanCsv plan;
    ASSERT_TRUE(read_plan_csv(folder + "/plan.csv", &plan));
    EXPECT_EQ(plan.mode, modes[i]);
    EXPECT_EQ(plan.strength, 8);
    EXPECT_EQ(plan.rows.size(), 45u);
    EXPECT_EQ(format_text("%.1f", plan.crop_percent), format_text("%.1f", json_number(run.out, "crop_percent")));
    PathPlotData plot;
    build_path_plot(plan, "shaken.mp4", 160, 120, &plot);
    EXPECT_NE(plot.title.find(std::string(modes[i]) + " mode, strength 8"), std::string::npos) << plot.title;
    ASSERT_EQ(plot.smoothed.size(), plan.rows.size());
    for (std::size_t k = 0; k < plan.rows.size(); ++k) {
      EXPECT_EQ(plot.raw[k].x, plan.rows[k].camera_x);
      EXPECT_EQ(plot.smoothed[k].angle, plan.rows[k].path_angle);
    }
  }
  ASSERT_EQ(plots[0].width, plots[1].width);
  // Below the title and legend: the panels with the paths.
  EXPECT_GT(differing_pixels(plots[0], plots[1], 130, plots[1].height), 2000);
}

// The crop window drawn around the path: how far one correction alone may
// go before the stabilization's own zoom rule sees a border.
TEST(ReportPictures, CropWindowIsWhatTheZoomRuleAllows) {
  for (const double zoom : {0.97, 0.9, 0.75}) {
    const PathPoint allowance = crop_allowance(zoom, 160, 120);
    for (int component = 0; component < 3; ++component) {
      const double reach = component == 0 ? allowance.x : component == 1 ? allowance.y : allowance.angle;
      for (const double factor : {0.999, 1.001}) {
        Correction c{0.0, 0.0, 0.0};
        const double value = reach * factor;
        if (component == 0) c.tx = value / zoom;
        if (component == 1) c.ty = value / zoom;
        if (component == 2) c.angle = value;
        const bool covered = choose_zoom(&c, 1, 160, 120, 0, nullptr) >= zoom - 1e-12;
        EXPECT_EQ(covered, factor < 1.0) << "zoom " << zoom << ", component " << component;
      }
    }
  }
}

// A report folder that cannot be made fails the command before any work,
// and nothing is written.
TEST(ReportFolder, ThroughARegularFileFailsBeforeStabilizing) {
  const std::string input = report_clip("still", 0.0);
  TempDir dir;
  write_file(dir.file("plain"), "x");
  const ProgramResult run = vstab({"stabilize", input, dir.file("out.mp4"), "--report", dir.file("plain/pictures")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--report"), std::string::npos) << run.err;
  EXPECT_FALSE(file_exists(dir.file("out.mp4")));
  EXPECT_EQ(read_file(dir.file("plain")), "x");
}

// Pictures or a page already in the report folder are the user's: without
// --overwrite the command refuses before any work, in a batch too; with it
// they are replaced.
TEST(ReportFolder, PicturesThatAreThereAreReplacedOnlyWithOverwrite) {
  const std::string input = report_clip("shaken", 6.0);
  struct Case {
    const char *name;
    bool batch;
    std::string picture;  // below the report folder
  } cases[] = {
      {"path.png", false, "path.png"},
      {"frames.png", false, "frames.png"},
      {"index.html", false, "index.html"},
      {"a batch's frames.png", true, "shaken.mp4/frames.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    TempDir dir;
    TempDir report;
    const std::string picture = report.file(c.picture);
    std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
    write_file(picture, "the user's picture");
    std::vector<std::string> args = {"stabilize", input};
    if (c.batch) {
      args.insert(args.end(), {"-o", dir.path()});
    } else {
      args.push_back(dir.file("out.mp4"));
    }
    args.insert(args.end(), {"--report", report.path()});
    const ProgramResult refused = vstab(args, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("vstab: --report: " + picture + " exists (--overwrite replaces it)"), std::string::npos)
        << refused.err;
    EXPECT_EQ(read_file(picture), "the user's picture");
    EXPECT_TRUE(dir.names().empty());
    EXPECT_TRUE(tmp.names().empty());

    args.push_back("--overwrite");
    const ProgramResult replaced = vstab(args, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(read_file(picture), "the user's picture");
  }
}

// In a batch each input gets a folder of its own, named after it.
TEST(ReportFolder, BatchGivesEachInputItsOwnFolder) {
  const std::string still = report_clip("still", 0.0);
  const std::string shaken = report_clip("shaken", 6.0);
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
  const ProgramResult run =
      vstab({"stabilize", still, shaken, "-o", dir.file("out"), "--report", dir.file("pictures")});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *input : {"still.mp4", "shaken.mp4"}) {
    for (const char *picture : {"path.png", "frames.png"}) {
      const std::string path = dir.file(std::string("pictures/") + input + "/" + picture);
      EXPECT_GT(read_grey_picture(path).width, 0) << path;
    }
  }
}

TEST(Demo, WritesTheVideosThePicturesAndThePage) {
  TempDir dir;
  const ProgramResult run = vstab({"demo", dir.file("made")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(dir.file("made/")), std::string::npos) << run.out;
  // Its last line names the page to open.
  EXPECT_EQ(lines_of(run.out).back(), "demo: open " + dir.file("made/index.html")) << run.out;

  for (const char *name : {"shaky.mp4", "stabilized.mp4"}) {
    const VideoReadback video = read_video(dir.file(std::string("made/") + name));
    EXPECT_EQ(video.frames, 120) << name;
    EXPECT_EQ(video.audio_streams, 1) << name;
    EXPECT_EQ(video.decode_errors, 0) << name;
  }
  const GreyPicture plot = read_grey_picture(dir.file("made/path.png"));
  EXPECT_EQ(plot.width, kPathPlotWidth);
  EXPECT_EQ(plot.height, kPathPlotHeight);
  const GreyPicture strip = read_grey_picture(dir.file("made/frames.png"));
  EXPECT_EQ(strip.width, 684);
  EXPECT_EQ(strip.height, 892);

  // Nothing else: no temporary file of a picture is left behind.
  const VideoReadback pair = read_video(dir.file("made/compare.mp4"));
  EXPECT_EQ(pair.frames, 120);
  EXPECT_EQ(pair.width, 640);
  EXPECT_EQ(folder_names(dir.file("made")),
            (std::vector<std::string>{"compare.mp4", "frames.png", "index.html", "path.png", "plan.csv", "shaky.mp4",
                                      "stabilized.mp4"}));
}

// A demo stopped by a signal, even while it generates its clip, removes
// what it made (the clip, the folders it created), so the same command can
// run again; a file of the user's in its folder stays.
TEST(Demo, AStopSignalRemovesWhatItMade) {
  struct Case {
    const char *what;
    const char *folder;      // under the test's folder
    const char *users_file;  // put there before, or nullptr
  };
  const Case cases[] = {
      {"new folders", "made/inner", nullptr},
      {"an existing folder", "mine", "notes.txt"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    TempDir tmp;
    const std::string folder = dir.file(c.folder);
    if (c.users_file != nullptr) {
      ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
      write_file(folder + "/" + c.users_file, "mine");
    }
    ChildProgram child(vstab_argv({"demo", folder}), {"TMPDIR=" + tmp.path()});
    while (child.running() && !file_exists(folder + "/shaky.mp4")) usleep(1000);
    ASSERT_TRUE(child.running()) << c.what << ": the demo ended before the signal";
    child.send(SIGINT);
    const ProgramResult run = child.wait();
    EXPECT_EQ(run.status, 130) << c.what << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    if (c.users_file != nullptr) {
      EXPECT_EQ(folder_names(folder), std::vector<std::string>{c.users_file}) << c.what;
      EXPECT_EQ(read_file(folder + "/" + c.users_file), "mine");
    } else {
      EXPECT_TRUE(dir.names().empty()) << c.what;
    }
    EXPECT_TRUE(tmp.names().empty()) << c.what;
  }
}

// The demo never replaces a file: a folder that already holds one of its
// names is refused and keeps its file.
TEST(Demo, RefusesAFolderHoldingOneOfItsFiles) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("made").c_str(), 0777), 0);
  write_file(dir.file("made/path.png"), "mine");
  const ProgramResult run = vstab({"demo", dir.file("made")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(dir.file("made/path.png")), "mine");
  EXPECT_FALSE(file_exists(dir.file("made/shaky.mp4")));
}

}  // namespace
