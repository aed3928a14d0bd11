/*
 * Each main-window decision is a pure function from a few facts (screen size, busy state, a key, a
 * click point, a text) to rectangles, flags or strings, with no window calls and no shared state.
 * The Win32 side calls them in any order and applies what they return.
 */
#include "ui/window_logic.h"

#include "core/messages.h"

namespace ztx {

// A 1024 x 768 area gives x = 212, y = 181 (363 / 2 truncated); an area narrower than 600 gives a
// negative x.
Rect WindowRect(int full_screen_width, int full_screen_height) {
  // Signed division, truncating toward zero, as C++ does.
  return Rect{(full_screen_width - kWindowWidth) / 2, (full_screen_height - kWindowHeight) / 2,
              kWindowWidth, kWindowHeight};
}

Layout LayoutFor(bool description_shown, int label_width) {
  // The target box's right edge stays at 500 for any label width. The log list's bottom stays at
  // 340 whether or not the 150-pixel description shift applies.
  const int d = description_shown ? 150 : 0;
  Layout l;
  l.description_offset = d;
  l.description_box = Rect{10, 25, 575, 125};
  l.target_box = Rect{label_width + 25, d + 10, 475 - label_width, 25};
  l.browse_button = Rect{519, d + 10, 65, 25};
  l.log_list = Rect{9, d + 65, 575, 275 - d};
  l.author_label_y = 4;
  l.target_label_y = d + 12;
  l.log_label_y = d + 43;
  return l;
}

BusyLook BusyLookFor(bool busy, bool target_box_empty) {
  if (busy) return BusyLook{false, false, true, "&Exit"};
  // Apply is enabled only while the target box has text.
  return BusyLook{true, !target_box_empty, false, text::ExitButtonIdle()};
}

WindowCommand CommandForAltKey(char c, const ButtonState& s) {
  if (s.busy) return WindowCommand::kNone;
  switch (c) {  // lower case only: with Shift or Caps Lock nothing happens
    case 'a': return s.apply_usable ? WindowCommand::kApply : WindowCommand::kNone;
    case 'b': return s.browse_usable ? WindowCommand::kBrowse : WindowCommand::kNone;
    case 'e': return s.exit_usable ? WindowCommand::kExit : WindowCommand::kNone;
    default: return WindowCommand::kNone;
  }
}

bool InCreditLink(int x, int y) {
  // Rows 349 to 361 count, both included; across, the right edge is excluded, so the credit text
  // spans x 137 to 243.
  if (y < 349 || y > 361) return false;
  auto across = [x](const Rect& r) { return x >= r.x && x < r.x + r.width; };
  return across(kCreditTextRegion) || across(kAddressRegion);
}

std::string DescriptionDisplayText(const std::string& description) {
  std::string out;
  out.reserve(description.size() * 3);
  for (char c : description) {
    if (c == '\0') break;
    // "a\x01b" becomes "a\r\r\nb". The reserve of three bytes per input byte covers the worst
    // case.
    if (c == '\x01' || c == '\r') {
      out += "\r\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string TargetBoxText(const std::string& text) {
  return text.size() >= 2 && text.compare(0, 2, ".\\") == 0 ? text.substr(2) : text;
}

std::string ChooserInitialText(const std::string& target_box_text) {
  std::string t = target_box_text == "." ? ".\\" : target_box_text;
  // "." becomes ".\." and "C:\" becomes "C:\."; at most 249 bytes are kept.
  if (!t.empty() && t.back() == '\\') t += '.';
  return t.size() < kChooserBufferSize ? t : std::string();
}

std::string BrowserCommand(const std::string& command_template, const std::string& address) {
  std::string out;
  bool replaced = false;
  const std::string t = command_template.substr(0, command_template.find('\0'));
  for (size_t i = 0; i < t.size(); ++i) {
    // A lone trailing "%" is copied as is. So prog "%1" yields prog "addr", and a bare prog yields
    // prog addr.
    if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '1') {
      out += address;
      replaced = true;
      ++i;
    } else {
      out += t[i];
    }
  }
  return replaced ? out : out + " " + address;
}

std::string BrowserFallbackText(const std::string& address) {
  return text::BrowserFallbackBefore() + "\"" + address + "\"" + text::BrowserFallbackAfter();
}

}  // namespace ztx
