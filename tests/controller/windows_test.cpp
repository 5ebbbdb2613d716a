// The controller's own windows on the offscreen platform: the camera selection, the loading
// splash, the cursor overlay, the skinned dialog's backgrounds, and the host window that turns
// posted messages into queued events.
#include "artwork.h"
#include "controller_fixture.h"
#include "cursor_view.h"
#include "dialog_sk.h"
#include "host_window.h"
#include "loading_dlg.h"
#include "select_dlg.h"

#include <QListWidget>
#include <thread>

namespace quiltra::testing {
namespace {

// Rows follow the given order, and the first row is preselected.
TEST(CameraSelection, ListsTheWebcamsInOrderAndKeepsTheChosenIndex) {
    CSelectDlg select(QStringList{"Webcam A", "Webcam B"});
    ASSERT_EQ(select.list().count(), 2);
    EXPECT_EQ(select.list().item(1)->text(), "Webcam B");
    EXPECT_EQ(select.list().currentRow(), 0);
    EXPECT_EQ(select.selected_index(), 0);
    // selected_index reports the row current when accept runs.
    select.list().setCurrentRow(1);
    select.accept();
    EXPECT_EQ(select.selected_index(), 1);
    EXPECT_EQ(select.result(), QDialog::Accepted);

    // A single webcam is still listed rather than skipped.
    CSelectDlg one(QStringList{"Only"}); // one webcam is still offered, selected
    EXPECT_EQ(one.list().currentRow(), 0);
}

TEST(LoadingSplash, IsThePicturesSizeCentredAndGivesWayToNotices) {
    LoadingDlg splash(load_bitmap(kBitmapSplash), QSize(1920, 1080));
    splash.initialize();
    // The 550×425 picture is centred on 1920×1080: (1920 − 550) / 2 = 685, and (1080 − 425) / 2 =
    // 327.5, rounded down to 327.
    EXPECT_EQ(splash.geometry(), QRect(685, 327, 550, 425));
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.lines().size(), 5u);
    EXPECT_FALSE(splash.mask().contains(QPoint(0, 0))); // the cyan corner is see-through
    EXPECT_TRUE(splash.mask().contains(QPoint(275, 200)));
    // notice(1) leaves one line at (20, 200), and notice(2) clears them all.
    splash.notice(1);
    ASSERT_EQ(splash.lines().size(), 1u);
    EXPECT_EQ(splash.lines()[0].at, QPoint(20, 200));
    splash.notice(2);
    EXPECT_TRUE(splash.lines().empty());

    // A null picture leaves the background null, but the five lines are still laid out.
    LoadingDlg bare(QImage(), QSize(1920, 1080)); // no picture: the text is still drawn
    bare.initialize();
    EXPECT_EQ(bare.lines().size(), 5u);
    EXPECT_TRUE(bare.background().isNull());
}

TEST(SkinnedDialog, KeepsOnlyAPictureItCanMeasure) {
    CDialogSK dialog;
    // A null image is refused and leaves the background unset.
    EXPECT_FALSE(dialog.set_background_bitmap(QImage()));
    EXPECT_TRUE(dialog.background().isNull());
    QImage tile(10, 10, QImage::Format_RGB32);
    tile.fill(Qt::red);
    EXPECT_TRUE(dialog.set_background_bitmap(tile));
    // In the tiled style, a 10×10 tile over 25×25 puts pixel (24, 24) at (4, 4) of the third tile,
    // so it is red only when tiling repeats.
    dialog.set_background_style(CDialogSK::kTiled);
    dialog.resize(25, 25);
    const QImage shown = dialog.grab().toImage();
    EXPECT_EQ(shown.pixelColor(24, 24), QColor(Qt::red));
}

TEST(CursorOverlay, FollowsThePointerCentredOnItsHotSpot) {
    FakeCursor cursor;
    cursor.at = POINT{500, 400};
    // With a picture, the window takes the picture's 116×116 size rather than the 232 given here.
    CcursorView overlay(nullptr, 232, cursor);
    ASSERT_EQ(overlay.open(load_bitmap(kBitmapCursor)), 1);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(overlay.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(overlay.windowFlags() & Qt::WindowStaysOnTopHint);
    overlay.render_pass();
    // Centring puts the top-left at 500 − 58 = 442 and 400 − 58 = 342.
    EXPECT_EQ(overlay.geometry(), QRect(500 - 58, 400 - 58, 116, 116));
    // No compositor here: the window is cut to the picture, its white corners left out.
    EXPECT_FALSE(overlay.mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(overlay.mask().contains(QPoint(58, 58)));
    EXPECT_TRUE(overlay.mask().contains(QPoint(58, 8)));
    // The overlay follows on its own timer, hence the wait: (10 − 58, 20 − 58) = (−48, −38).
    cursor.at = POINT{10, 20};
    ASSERT_TRUE(
        process_until([&] { return overlay.geometry().topLeft() == QPoint(-48, -38); }, 1000));

    // render_pass hides the overlay while the pointer is hidden and shows it again once visible.
    cursor.visible = false; // a game hides the pointer: the overlay goes too
    overlay.render_pass();
    EXPECT_FALSE(overlay.isVisible());
    cursor.visible = true;
    overlay.render_pass();
    EXPECT_TRUE(overlay.isVisible());

    // destroy_window both stops following and hides the overlay.
    overlay.destroy_window();
    EXPECT_FALSE(overlay.following());
    EXPECT_FALSE(overlay.isVisible());
}

TEST(CursorOverlay, WithoutAPictureShowsTheRipple) {
    FakeCursor cursor;
    cursor.at = POINT{500, 400};
    CcursorView overlay(nullptr, 232, cursor);
    // open succeeds without a picture, and the ripple then uses the full 232 size, centred at 500
    // − 116 = 384 and 400 − 116 = 284.
    ASSERT_EQ(overlay.open(QImage()), 1);
    overlay.render_pass();
    EXPECT_EQ(overlay.geometry(), QRect(500 - 116, 400 - 116, 232, 232));
    // The ripple's corner pixel at (5, 5) is pure red.
    EXPECT_EQ(overlay.grab().toImage().pixelColor(5, 5), QColor(255, 0, 0));
}

// Stores each host message's number and lparam, and the thread it was delivered on.
class Receiver : public QObject {
public:
    std::vector<std::pair<UINT, LPARAM>> got;
    std::thread::id thread;

protected:
    void customEvent(QEvent* event) override {
        // Other custom event types are ignored.
        if (event->type() != HostMessageEvent::type()) return;
        const auto& m = static_cast<HostMessageEvent&>(*event);
        got.emplace_back(m.message, m.lparam);
        thread = std::this_thread::get_id();
    }
};

TEST(HostWindow, PostsFromAnyThreadArriveInOrderOnTheReceiversThread) {
    Receiver receiver;
    QueuedHostWindow host(&receiver);
    // The poster gets only the hwnd value and posts from its own thread.
    std::thread poster([hwnd = host.hwnd()] {
        // The lparam carries the sequence number 0–99, so delivery order can be checked.
        for (int i = 0; i < 100; ++i) zyta_post_message(hwnd, 1026, 0, i);
    });
    poster.join();
    ASSERT_TRUE(process_until([&] { return receiver.got.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(receiver.got[std::size_t(i)].second, i);
    // Delivery happens on the receiver's (main) thread, not the poster's.
    EXPECT_EQ(receiver.thread, std::this_thread::get_id());

    // After detach, posting is still accepted, but nothing reaches the receiver even once events
    // are processed.
    host.detach(); // the receiver is going: later posts are dropped
    zyta_post_message(host.hwnd(), 1026, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.got.size(), 100u);
}

} // namespace
} // namespace quiltra::testing
