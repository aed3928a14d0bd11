#include "ui/win32/main_window.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "core/container.h"
#include "core/messages.h"
#include "ui/applier_run.h"
#include "ui/win32/user_text.h"
#include "ui/window_logic.h"

namespace ztx {
namespace {

constexpr char kClassName[] = "Orvale GUI";

// The pump runs at most this often: often enough for a responsive window, rarely
// enough that a long apply does not spend its time looking at an empty queue.
constexpr DWORD kPumpIntervalMs = 30;

enum Command { kNone = 0, kExit, kBrowse, kApply };

// The log's list is drawn at most this often while a run writes to it.
constexpr DWORD kShowIntervalMs = 100;

}  // namespace

// The list box behind the output log. It is a Unicode window, so that a name
// the ANSI code page cannot spell shows as the user gave it. A change does not
// draw the list (the log changes at every word, and a redraw each time made a
// windowed apply many times slower than a quiet one): the list stays frozen
// while the changes pile up, and Show draws them at once.
class ListBoxView final : public LogView {
 public:
  explicit ListBoxView(HWND list) : list_(list) {}
  void AddItem(const std::string& text) override {
    Freeze();
    SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FromLogText(text).data()));
  }
  void DeleteItem(int index) override {
    Freeze();
    SendMessageA(list_, LB_DELETESTRING, index, 0);
  }
  void SetTopIndex(int index) override {
    Freeze();
    top_ = index;
  }
  void ResetContent() override {
    Freeze();
    SendMessageA(list_, LB_RESETCONTENT, 0, 0);
  }
  // Draws the list as the changes left it, scrolled to the last line, and
  // lets it be drawn as usual until the next change.
  void Show() {
    if (!frozen_) return;
    frozen_ = false;
    SendMessageA(list_, LB_SETTOPINDEX, top_, 0);
    SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    UpdateWindow(list_);
  }

 private:
  void Freeze() {
    if (frozen_) return;
    SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
    frozen_ = true;
  }
  HWND list_;
  bool frozen_ = false;
  int top_ = 0;
};

namespace {

HFONT MakeFont(BYTE pitch_and_family) {
  return CreateFontA(-12, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, PROOF_QUALITY,
                     pitch_and_family, text::FontFace().c_str());
}

void Place(HWND control, const Rect& r) { MoveWindow(control, r.x, r.y, r.width, r.height, TRUE); }

}  // namespace

MainWindow::MainWindow(HINSTANCE instance) : instance_(instance) {}

MainWindow::~MainWindow() = default;

int MainWindow::Run(Session& session) {
  session_ = &session;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconA(instance_, "PATCHICON");
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExA(&wc)) {
    MessageBoxA(nullptr, text::ClassFailed().c_str(), text::ErrorCaption().c_str(), MB_ICONHAND);
    return 255;
  }
  const Rect r = WindowRect(GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN));
  CreateWindowExA(0, kClassName, text::WindowCaption().c_str(), WS_CAPTION | WS_SYSMENU, r.x, r.y,
                  r.width, r.height, nullptr, nullptr, instance_, this);
  if (!hwnd_) {
    UnregisterClassA(kClassName, instance_);
    return 255;
  }
  if (const MessageId opened = OpenPatchContainer(session, Unpacking::kBesideThePasses)) {
    // The program's path may hold what the code page cannot spell.
    const std::string text = MessageText(opened, session.names) + session.failure_reason;
    MessageBoxW(nullptr, FromLogText(text).data(), Widen(text::ErrorCaption(), CP_ACP).data(), MB_OK);
    DestroyWindow(hwnd_);
    UnregisterClassA(kClassName, instance_);
    return 255;
  }
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetBusy(false);
  // A close that came before the first run ends the program instead.
  if (!quit_pending_) ApplyAction();
  if (!quit_pending_) SetBusy(false);

  // The Unicode forms of the loop, so that typed text reaches the target box
  // as typed, not in the code page's look-alikes.
  MSG msg;
  while (!quit_pending_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnregisterClassA(kClassName, instance_);
  // The result of the last apply, for a script that runs the patch: 0 after
  // a success, else the message that ended it; 13 when none ran.
  return last_result_;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return self ? self->Handle(message, wparam, lparam) : DefWindowProcA(hwnd, message, wparam, lparam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_COMMAND:
      if (lparam != 0) OnButton(reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_SYSCHAR: {
      const ButtonState state{busy_, IsWindowVisible(apply_) && IsWindowEnabled(apply_),
                              IsWindowEnabled(browse_) != 0, IsWindowEnabled(exit_) != 0};
      switch (CommandForAltKey(static_cast<char>(wparam), state)) {
        case WindowCommand::kApply: Do(kApply); break;
        case WindowCommand::kBrowse: Do(kBrowse); break;
        case WindowCommand::kExit: Do(kExit); break;
        case WindowCommand::kNone: break;
      }
      return 0;
    }
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorA(nullptr, busy_ ? IDC_WAIT : IDC_ARROW));
      return TRUE;
    case WM_LBUTTONDOWN:
      if (!session_->link.address.empty() &&
          InCreditLink(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)))) {
        OpenWebPage();
      }
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd_, message, wparam, lparam);
  }
}

HWND MainWindow::CreateChild(const char* window_class, const std::string& text, DWORD style,
                             DWORD ex_style, int x, int y, int width, int height) {
  return CreateWindowExA(ex_style, window_class, text.c_str(), WS_CHILD | style, x, y, width, height,
                         hwnd_, nullptr, instance_, nullptr);
}

void MainWindow::OnCreate() {
  label_font_ = MakeFont(VARIABLE_PITCH | FF_SWISS);
  credit_font_ = MakeFont(VARIABLE_PITCH | FF_SWISS);
  button_font_ = MakeFont(VARIABLE_PITCH | FF_SWISS);
  const DWORD button = WS_VISIBLE | BS_CENTER | BS_PUSHBUTTON;
  exit_ = CreateChild("BUTTON", "&Cancel", button, 0, kExitButton.x, kExitButton.y, kExitButton.width,
                      kExitButton.height);
  apply_ = CreateChild("BUTTON", text::ApplyButton(), button, 0, kApplyButton.x, kApplyButton.y,
                       kApplyButton.width, kApplyButton.height);
  browse_ = CreateChild("BUTTON", text::BrowseButton(), button, 0, 0, 0, 0, 0);
  if (button_font_) {
    for (HWND b : {exit_, apply_, browse_}) SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(button_font_), 0);
  }
  // The target box and the log are Unicode windows: a path typed, pasted or
  // chosen stays as the user gave it, and the log can name it so.
  target_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_LEFT, 0, 0, 0, 0, hwnd_,
                            nullptr, instance_, nullptr);
  description_ = CreateChild("EDIT", "", WS_VSCROLL | ES_READONLY | ES_MULTILINE, WS_EX_CLIENTEDGE, 10, 25, 575, 125);
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL, 0, 0, 0, 0, hwnd_, nullptr,
                          instance_, nullptr);
  log_font_ = MakeFont(VARIABLE_PITCH | FF_MODERN);
  if (log_font_) SendMessageA(list_, WM_SETFONT, reinterpret_cast<WPARAM>(log_font_), 0);
  description_font_ = MakeFont(FIXED_PITCH | FF_MODERN);
  if (description_font_) SendMessageA(description_, WM_SETFONT, reinterpret_cast<WPARAM>(description_font_), 0);
  list_view_ = std::make_unique<ListBoxView>(list_);
  if (log_file_) log_file_->Show(list_view_.get());
  LogView& view = log_file_ ? static_cast<LogView&>(*log_file_) : *list_view_;
  log_ = std::make_unique<OutputLog>(view, [this] { PumpMessages(); });
  LayoutControls(false);
}

void MainWindow::LayoutControls(bool description_shown) {
  // The target label measured in the system font, the font of a fresh DC.
  HDC dc = GetDC(hwnd_);
  const std::string label = text::TargetLabel();
  SIZE size = {};
  GetTextExtentPointA(dc, label.c_str(), static_cast<int>(label.size()), &size);
  ReleaseDC(hwnd_, dc);
  const Layout l = LayoutFor(description_shown, size.cx);
  Place(target_, l.target_box);
  Place(browse_, l.browse_button);
  Place(list_, l.log_list);
}

void MainWindow::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (ps.fErase) FillRect(dc, &ps.rcPaint, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  if (label_font_) SelectObject(dc, label_font_);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  const bool described = !GetControlText(description_).empty();
  const Layout l = LayoutFor(described, 0);
  auto draw = [dc](int x, int y, const std::string& s) { TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size())); };
  draw(15, l.target_label_y, text::TargetLabel());
  if (described) draw(15, l.author_label_y, text::AuthorLabel());
  draw(15, l.log_label_y, text::LogLabel());
  if (credit_font_) SelectObject(dc, credit_font_);
  // The credit line is the patch author's link when the patch has one, each
  // part kept within its click region; otherwise our name, which is no link.
  const AuthorLink& link = session_->link;
  if (link.text.empty()) {
    draw(kCreditX, kCreditY, text::CreditText());
  } else {
    SetTextColor(dc, RGB(0, 0, 238));
    auto clipped = [dc](const Rect& r, const std::string& s) {
      const RECT clip = {r.x, r.y, r.x + r.width, r.y + r.height};
      ExtTextOutA(dc, r.x, r.y, ETO_CLIPPED, &clip, s.c_str(), static_cast<UINT>(s.size()), nullptr);
    };
    clipped(kCreditTextRegion, link.text);
    clipped(kAddressRegion, link.address);
  }
  EndPaint(hwnd_, &ps);
}

void MainWindow::OnButton(HWND button) {
  if (busy_) return;
  if (button == exit_) Do(kExit);
  if (button == browse_) Do(kBrowse);
  if (button == apply_) Do(kApply);
}

void MainWindow::Do(int command) {
  switch (command) {
    case kExit:
      DestroyWindow(hwnd_);
      break;
    case kBrowse:
      ChooseTargetFolder();
      break;
    case kApply: {
      wchar_t text[998] = {};
      GetWindowTextW(target_, text, 998);
      if (text[0] == L'\0') break;
      TakeTarget(text);
      ApplyAction();
      break;
    }
  }
}

void MainWindow::OnClose() {
  if (!busy_) {
    DestroyWindow(hwnd_);
    return;
  }
  if (MessageBoxA(hwnd_, text::ConfirmCancel().c_str(), text::ConfirmCaption().c_str(),
                  MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
    cancel_requested_ = true;
  }
}

void MainWindow::SetBusy(bool busy) {
  busy_ = busy;
  ShowLog();
  const BusyLook look = BusyLookFor(busy, GetControlText(target_).empty());
  SetControlText(exit_, look.exit_text);
  EnableWindow(exit_, look.exit_enabled);
  EnableWindow(apply_, look.apply_enabled);
  SetCursor(LoadCursorA(nullptr, look.wait_cursor ? IDC_WAIT : IDC_ARROW));
}

void MainWindow::TakeTarget(const wchar_t* target) {
  unspellable_target_.clear();
  if (!ToAnsiExactly(target, &session_->requested_target)) unspellable_target_ = Narrow(target, CP_UTF8);
}

MessageId MainWindow::ApplyAction() {
  SetBusy(true);
  log_->Clear();
  EnableWindow(browse_, FALSE);
  EnableWindow(target_, FALSE);
  const MessageId r = !unspellable_target_.empty() ? RefuseUnspellableTarget(*session_, unspellable_target_)
                      : check_only_                 ? CheckAndReport(*session_)
                                                    : ApplyAndReport(*session_);
  last_result_ = r;
  if (r == msg::kOk && !check_only_) {
    ShowWindow(apply_, SW_HIDE);  // nothing is applied twice
  } else {
    EnableWindow(browse_, TRUE);
    EnableWindow(target_, TRUE);
  }
  SetBusy(false);
  // The user asked to stop and leave: once the run has wound down, leave.
  if (cancel_requested_) DestroyWindow(hwnd_);
  return r;
}

void MainWindow::ShowDescription(const std::string& text) {
  SetWindowTextA(description_, DescriptionDisplayText(text).c_str());
  ShowWindow(description_, SW_SHOWNORMAL);
  LayoutControls(true);
}

void MainWindow::SetControlText(HWND control, const std::string& text) {
  SetWindowTextA(control, TargetBoxText(text).c_str());
  PumpMessages();
}

std::string MainWindow::GetControlText(HWND control) {
  char buffer[998] = {};
  GetWindowTextA(control, buffer, sizeof buffer);
  return buffer;
}

void MainWindow::PumpMessages() {
  const DWORD now = GetTickCount();
  if (now - last_pump_ < kPumpIntervalMs) return;
  last_pump_ = now;
  if (now - last_show_ >= kShowIntervalMs) {
    last_show_ = now;
    ShowLog();
  }
  TakeWaitingMessages();
}

void MainWindow::ShowLog() {
  if (list_view_) list_view_->Show();
}

void MainWindow::TakeWaitingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit_pending_ = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool MainWindow::AskYesNo(const std::string& text, const std::string& caption) {
  ShowLog();
  return MessageBoxA(hwnd_, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void MainWindow::ChooseTargetFolder() {
  // The Unicode dialog: the path chosen comes back whole, whatever the code
  // page can spell, and is refused by name if it cannot.
  std::vector<wchar_t> name(kChooserBufferSize, L'\0');
  wchar_t box[998] = {};
  GetWindowTextW(target_, box, 998);
  const WideText initial = Widen(ChooserInitialText(Narrow(box, CP_UTF8)), CP_UTF8);
  if (initial.size() <= name.size()) std::copy(initial.begin(), initial.end(), name.begin());
  const WideText title = Widen(text::ChooserTitle(), CP_ACP);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  ofn.hwndOwner = hwnd_;
  ofn.hInstance = instance_;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrTitle = title.data();
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (GetOpenFileNameW(&ofn)) {
    TakeTarget(name.data());
    // The box shows the path as the user chose it, less a leading dot and
    // backslash.
    SetWindowTextW(target_, Widen(TargetBoxText(Narrow(name.data(), CP_UTF8)), CP_UTF8).data());
    PumpMessages();
  }
  SetBusy(false);
}

void MainWindow::OpenWebPage() {
  const std::string& address = session_->link.address;
  auto read_default = [](const std::string& key_name, std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char buffer[301] = {};
    DWORD size = sizeof buffer - 1;
    const bool ok = RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
                    ERROR_SUCCESS;
    RegCloseKey(key);
    *value = buffer;
    return ok;
  };
  std::string type, command;
  if (read_default(".htm", &type) && !type.empty() && read_default(type + "\\shell\\open\\command", &command) &&
      WinExec(BrowserCommand(command, address).c_str(), SW_SHOW) > 31) {
    return;
  }
  MessageBoxA(nullptr, BrowserFallbackText(address).c_str(), "Info", MB_OK);
}

}  // namespace ztx
