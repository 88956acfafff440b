#pragma once

namespace vantreel::platform {

// The actions that travel the responder chain: menu items carry one and no target, so the first
// object on the chain that handles it performs it.
enum class Selector {
    terminate,
    toggleFullScreen,
};

class Responder {
  public:
    virtual ~Responder() = default;

    // Performs `action` and returns true when this object handles it.
    virtual bool tryToPerform(Selector action, Responder* sender);
    Responder* nextResponder() const { return nextResponder_; }

  protected:
    void setNextResponder(Responder* next) { nextResponder_ = next; }

  private:
    Responder* nextResponder_ = nullptr;
};

// Sends `action` along the chain from `first`; false when nobody handled it.
bool sendAction(Selector action, Responder* first, Responder* sender);

}  // namespace vantreel::platform
