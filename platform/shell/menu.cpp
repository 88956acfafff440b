#include "platform/shell/menu.h"

#include <cctype>

namespace vantreel::platform {

namespace {

std::string lowerCased(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

MenuItem::MenuItem(std::string title, std::optional<Selector> action, std::string keyEquivalent)
    : title_(std::move(title)), action_(action), keyEquivalent_(std::move(keyEquivalent)) {}

void MenuItem::setSubmenu(std::unique_ptr<Menu> submenu) {
    submenu_ = std::move(submenu);
}

std::optional<Selector> MenuItem::actionForKeyEquivalent(const KeyEvent& event) const {
    if (submenu_) {
        return submenu_->actionForKeyEquivalent(event);
    }
    if (!action_ || keyEquivalent_.empty()) {
        return std::nullopt;
    }
    // A lower-case key equivalent is typed without Shift; the modifiers must match exactly, so
    // that Ctrl+Shift+Q is not Ctrl+Q.
    const std::uint64_t held = event.modifierFlags & kModifierMaskDeviceIndependent;
    if (held != modifierMask_) {
        return std::nullopt;
    }
    if (lowerCased(event.charactersIgnoringModifiers) != keyEquivalent_) {
        return std::nullopt;
    }
    return action_;
}

Menu::Menu(std::string title) : title_(std::move(title)) {}

MenuItem& Menu::addItem(std::unique_ptr<MenuItem> item) {
    items_.push_back(std::move(item));
    return *items_.back();
}

MenuItem& Menu::addItemWithTitle(std::string title, std::optional<Selector> action,
                                 std::string keyEquivalent) {
    return addItem(std::make_unique<MenuItem>(std::move(title), action, std::move(keyEquivalent)));
}

std::optional<Selector> Menu::actionForKeyEquivalent(const KeyEvent& event) const {
    for (const auto& item : items_) {
        if (auto action = item->actionForKeyEquivalent(event)) {
            return action;
        }
    }
    return std::nullopt;
}

}  // namespace vantreel::platform
