#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/key_event.h"
#include "platform/shell/responder.h"

namespace vantreel::platform {

class Menu;

class MenuItem {
  public:
    MenuItem(std::string title, std::optional<Selector> action, std::string keyEquivalent);

    const std::string& title() const { return title_; }
    std::optional<Selector> action() const { return action_; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    std::uint64_t keyEquivalentModifierMask() const { return modifierMask_; }
    Menu* submenu() const { return submenu_.get(); }

    void setKeyEquivalentModifierMask(std::uint64_t mask) { modifierMask_ = mask; }
    void setSubmenu(std::unique_ptr<Menu> submenu);

    // The action of this item, or of an item of its submenu, whose key equivalent `event` is.
    std::optional<Selector> actionForKeyEquivalent(const KeyEvent& event) const;

  private:
    std::string title_;
    std::optional<Selector> action_;
    std::string keyEquivalent_;
    std::uint64_t modifierMask_ = kModifierCommand;  // a new item's key equivalent takes Command
    std::unique_ptr<Menu> submenu_;
};

class Menu {
  public:
    explicit Menu(std::string title = {});

    const std::string& title() const { return title_; }
    const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }

    MenuItem& addItem(std::unique_ptr<MenuItem> item);
    MenuItem& addItemWithTitle(std::string title, std::optional<Selector> action,
                               std::string keyEquivalent);

    std::optional<Selector> actionForKeyEquivalent(const KeyEvent& event) const;

  private:
    std::string title_;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

}  // namespace vantreel::platform
