#pragma once
// The on-screen computer keyboard's behaviour: six rows of keys along the bottom of
// the game screen, taps become key-down and key-up events with the Macintosh virtual
// key code, the typed characters and the latched modifiers; Shift, Control, Option and
// Command latch until tapped again. Drawing lives with the screens
// (app/session/ui/KeyboardDrawing).

#include "app/session/TouchLayout.hpp"
#include "app/session/TouchPadView.hpp"
#include "emukit/CoreTypes.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::session {

class GameSession;

class KeyboardView {
public:
    struct Key {
        std::string label;
        uint16_t code = 0;
        std::optional<std::string> character;
        std::optional<std::string> shifted;
        double width = 1;
        std::optional<HostModifiers> modifier;  // a latch, not a key
    };
    struct Placed {
        Key key;
        TouchRect rect;
    };

    std::function<void(uint16_t, const std::optional<std::string>&, HostModifiers, bool)> onKey;
    std::function<void(HostModifiers)> onModifiers;
    std::function<void()> onClose;
    std::function<void()> onMenu;

    static const std::vector<std::vector<Key>>& rows();

    void setBounds(TouchSize size, TouchInsets safe) {
        size_ = size;
        safe_ = safe;
    }
    double rowHeight() const;
    TouchRect panel() const;
    std::vector<Placed> frames() const;
    TouchRect hideButton() const;
    TouchRect menuButton() const;
    // True inside the panel or either button; other touches reach the views beneath.
    bool pointInside(double x, double y) const;
    std::optional<Key> key(double x, double y) const;

    void touchesBegan(const std::vector<Touch>& touches);
    void touchesEnded(const std::vector<Touch>& touches);

    HostModifiers modifiers() const { return modifiers_; }
    bool isLit(const Key& key) const;
    // The text drawn on a key: what a press would type, else its label.
    std::string caption(const Key& key) const;
    // Caption size before fitting to the key's width.
    double captionSize(const std::string& caption, const TouchRect& frame) const;

    // Queues the events for the session when its core takes key events.
    void connect(const std::shared_ptr<GameSession>& session);

private:
    TouchSize size_{390, 844};
    TouchInsets safe_;
    HostModifiers modifiers_;
    std::map<int64_t, std::pair<uint16_t, std::optional<std::string>>> down_;
    std::multiset<uint16_t> litCodes_;
};

}  // namespace vantile::session
