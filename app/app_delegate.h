#pragma once

#include <memory>
#include <optional>

#include "app/view_contents.h"
#include "platform/shell/application.h"
#include "platform/shell/window.h"

namespace vantreel {

class MetalView;

// The application's delegate and its window's: builds the window with the demo view, takes it to
// full screen, starts the demo there, and keeps the cursor in step with activation.
class AppDelegate : public platform::ApplicationDelegate, public platform::WindowDelegate {
  public:
    AppDelegate() = default;
    // The demo view is built from `loading`'s contents instead of loading them itself.
    explicit AppDelegate(ViewLoading loading) : loading_(std::move(loading)) {}

    platform::Window* window() const { return window_.get(); }
    void setWindow(std::unique_ptr<platform::Window> window) { window_ = std::move(window); }
    bool didEnterInitialFullscreen() const { return didEnterInitialFullscreen_; }
    void setDidEnterInitialFullscreen(bool value) { didEnterInitialFullscreen_ = value; }

    void applicationDidFinishLaunching() override;
    void enterInitialFullscreen();
    void windowDidEnterFullScreen() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    void applicationWillTerminate() override;
    void applicationDidResignActive() override;
    void applicationDidBecomeActive() override;

  private:
    // The window's content view when it is the demo view; nothing after a failed launch.
    MetalView* demoView() const;

    std::unique_ptr<platform::Window> window_;
    bool didEnterInitialFullscreen_ = false;
    // Taken by the launch; a launch that fails before the view waits for it to end.
    std::optional<ViewLoading> loading_;
};

}  // namespace vantreel
