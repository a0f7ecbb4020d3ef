// Checks of the driving library itself against a plain X client standing in for the
// program: keys and clicks arrive as the events meant, read-back pixels are where the
// client drew them, and a run can be killed or cut short by a timeout.
#include <gtest/gtest.h>
#include <signal.h>
// Xlib after GoogleTest: its macros (None, Bool, ...) break GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "xdrive/xdrive.h"

namespace {

using namespace std::chrono_literals;

// A second client with one mapped window at (100, 50), 300 x 200, filled red, that
// collects the key and button events sent to it.
class StandInClient {
  public:
    explicit StandInClient(const std::string &display_name) {
        dpy_ = XOpenDisplay(display_name.c_str());
        if (dpy_ == nullptr)
            throw std::runtime_error("cannot open " + display_name);
        const int s = DefaultScreen(dpy_);
        XColor red{};
        red.red = 0xFFFF;
        red.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(dpy_, DefaultColormap(dpy_, s), &red);
        window_ =
            XCreateSimpleWindow(dpy_, RootWindow(dpy_, s), 100, 50, 300, 200, 0, 0, red.pixel);
        XSelectInput(dpy_, window_, KeyPressMask | KeyReleaseMask | ButtonPressMask | ExposureMask);
        XMapWindow(dpy_, window_);
        XSync(dpy_, False);
        XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
    }
    ~StandInClient() { XCloseDisplay(dpy_); }

    // The text of every key press received so far (keysym names for keys without text).
    std::vector<std::string> pressed() {
        collect();
        return pressed_;
    }
    std::vector<XButtonEvent> clicks() {
        collect();
        return clicks_;
    }

  private:
    void collect() {
        XSync(dpy_, False);
        while (XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == KeyPress) {
                char text[8] = {};
                KeySym sym = 0;
                int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
                pressed_.push_back(n > 0 && text[0] >= 0x20 ? std::string(text, n)
                                                            : std::string(XKeysymToString(sym)));
            } else if (e.type == ButtonPress) {
                clicks_.push_back(e.xbutton);
            }
        }
    }
    Display *dpy_;
    Window window_;
    std::vector<std::string> pressed_;
    std::vector<XButtonEvent> clicks_;
};

class Driving : public ::testing::Test {
  protected:
    xdrive::VirtualDisplay display{640, 480};
    StandInClient client{display.name()};
    xdrive::Input input{display.connection()};
    xdrive::Screen screen{display.connection()};
};

TEST_F(Driving, KeysAndTypedTextArriveInOrderWithShiftWhereNeeded) {
    input.tap(XK_F6, 5ms);
    input.tap(XK_space, 5ms);
    input.type("aZ9_!\n\t", 5ms, 5ms);
    input.tap(XK_Escape, 5ms);

    const std::vector<std::string> expected = {"F6",     " ",       "a",     "Shift_L", "Z",
                                               "9",      "Shift_L", "_",     "Shift_L", "!",
                                               "Return", "Tab",     "Escape"};
    std::vector<std::string> got;
    xdrive::wait_until([&] { return (got = client.pressed()).size() >= expected.size(); }, 2s);
    EXPECT_EQ(got, expected);
}

TEST_F(Driving, ClickArrivesAtTheRootCoordinatesGiven) {
    input.click(150, 120);
    std::vector<XButtonEvent> clicks;
    xdrive::wait_until([&] { return !(clicks = client.clicks()).empty(); }, 2s);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].button, 1u);
    EXPECT_EQ(clicks[0].x_root, 150);
    EXPECT_EQ(clicks[0].y_root, 120);
    EXPECT_EQ(clicks[0].x, 50); // window at (100, 50)
    EXPECT_EQ(clicks[0].y, 70);
}

TEST_F(Driving, ReadsBackTheWindowWhereItSitsWithItsColours) {
    auto window = screen.wait_for_program_window(2s, 300, 200);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->x, 100);
    EXPECT_EQ(window->y, 50);
    EXPECT_EQ(window->width, 300);
    EXPECT_EQ(window->height, 200);
    auto red = screen.wait_for_image([](const xdrive::Image &i) { return i.all({255, 0, 0}); }, 2s);
    EXPECT_TRUE(red.has_value());

    const xdrive::Image root = screen.grab_root();
    ASSERT_EQ(root.width, 640);
    EXPECT_EQ(root.count({255, 0, 0}), 300 * 200);
    EXPECT_EQ(root.count({255, 0, 0}, 100, 50, 300, 200), 300 * 200);
    EXPECT_EQ(root.at(99, 50), root.at(0, 0)); // the root's own background beside it
}

// A run of the real program that is still going can be killed, or is killed at the
// timeout, and the result says so.
class Stopping : public ::testing::Test {
  protected:
    void SetUp() override {
        session.add_program();
        session.add_assets();
        session.add_example_config();
    }
    xdrive::VirtualDisplay display;
    xdrive::Screen screen{display.connection()};
    xdrive::Session session{xdrive::built_program_files()};
};

TEST_F(Stopping, SignalEndsTheRunAndIsReported) {
    session.start(display.name());
    ASSERT_TRUE(screen.wait_for_program_window(10s).has_value());
    session.send_signal(SIGKILL);
    const xdrive::RunResult run = session.wait(5s);
    EXPECT_FALSE(run.exited);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, SIGKILL);
}

TEST_F(Stopping, TimeoutKillsTheRun) {
    session.start(display.name());
    const xdrive::RunResult run = session.wait(1ms);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_FALSE(session.running());
}

} // namespace
