#include "app/start_arguments.h"

#include <algorithm>

namespace quenlow {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

StartRequest ParseStartArguments(const std::vector<std::string>& args, bool windowsOptions) {
  using Kind = StartRequest::Kind;
  if (args.empty()) return {Kind::Window, {}};
  if (args.size() > 1) return {Kind::Usage, {}};
  const std::string& arg = args.front();
  if (windowsOptions && SameIgnoringCase(arg, "/register")) return {Kind::Register, {}};
  if (windowsOptions && SameIgnoringCase(arg, "/unregister")) return {Kind::Unregister, {}};
  // An option-like text is never taken for a link, so that a mistyped option
  // does not quietly become input.
  if (arg.starts_with('-') || (windowsOptions && arg.starts_with('/'))) return {Kind::Usage, {}};
  return {Kind::Link, arg};
}

std::string_view StartUsage(bool windowsOptions) {
  // No columns: a message box's font is proportional.
  if (windowsOptions) {
    return "用法：quenlow [链接]\n"
           "不带参数时打开窗口；带一个链接时打开窗口并立即转换它，"
           "已有窗口时交给那个窗口。\n"
           "quenlow /register：将 Quenlow 设为当前用户的 flashget: 链接处理程序。\n"
           "quenlow /unregister：取消该设置。";
  }
  return "用法：quenlow [链接]\n"
         "不带参数时打开窗口；带一个链接时打开窗口并立即转换它，"
         "已有窗口时交给那个窗口。";
}

}  // namespace quenlow
