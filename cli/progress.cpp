#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace zelvana::cli {
namespace {

void WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string Duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 359999) return "--:--";
  const auto total = static_cast<long>(std::lround(seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

std::string ProgressLine(const BatchProgress& p, int columns) {
  const double mb = static_cast<double>(p.bytesDone) / 1e6;
  const double rate = p.seconds > 0 ? mb / p.seconds : 0.0;
  // The time left from the bytes still to do at the rate so far; by logs when sizes are 0.
  double left = NAN;
  if (p.bytesDone > 0 && p.bytes >= p.bytesDone)
    left =
        p.seconds * static_cast<double>(p.bytes - p.bytesDone) / static_cast<double>(p.bytesDone);
  else if (p.bytes == 0 && p.logsDone > 0)
    left = p.seconds * static_cast<double>(p.logs - p.logsDone) / static_cast<double>(p.logsDone);
  char text[160];
  std::snprintf(text, sizeof text, " %zu/%zu logs  %.1f MB/s  %s left", p.logsDone, p.logs, rate,
                Duration(left).c_str());
  const std::string figures = text;
  const int width = std::clamp(columns - 3 - static_cast<int>(figures.size()), 0, 40);
  if (width < 10) return figures.substr(1);
  const double fraction =
      p.bytes > 0
          ? static_cast<double>(p.bytesDone) / static_cast<double>(p.bytes)
          : (p.logs > 0 ? static_cast<double>(p.logsDone) / static_cast<double>(p.logs) : 1);
  const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '.') + "]" + figures;
}

void ProgressBar::Update(const BatchProgress& progress) {
  if (!enabled_ || progress.seconds < 0.5) return;
  if (lastDraw_ >= 0 && progress.seconds - lastDraw_ < 0.1) return;
  lastDraw_ = progress.seconds;
  WriteAll("\r" + ProgressLine(progress, TerminalColumns()) + "\x1b[K");
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  WriteAll("\r\x1b[K");
  shown_ = false;
}

}  // namespace zelvana::cli
