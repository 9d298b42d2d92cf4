#include "cli/chart_png.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace zelvana::cli {
namespace {

void* module = nullptr;  // loaded once, kept for the program's lifetime

std::filesystem::path ProgramDir() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

template <typename Function>
Function Symbol(const char* name) {
  return reinterpret_cast<Function>(::dlsym(module, name));
}

}  // namespace

std::vector<std::string> ChartPngModulePaths() {
  const std::filesystem::path dir = ProgramDir();
  return {(dir / kChartPngModule).string(),
          (dir / ".." / ZELVANA_INSTALL_LIBDIR / "zelvana" / "modules" / kChartPngModule).string(),
          (std::filesystem::path(ZELVANA_BUILD_CHART_DIR) / kChartPngModule).string()};
}

bool LoadChartPngModule(std::string& why) {
  if (module) return true;
  std::string tried;
  for (const std::string& path : ChartPngModulePaths()) {
    tried += (tried.empty() ? " " : ", ") + path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module && Symbol<ZelvanaChartPngOpen>(kChartPngOpenSymbol)) return true;
    tried += std::string(" (") + (module ? "not the chart module" : ::dlerror()) + ")";
    if (module) ::dlclose(module);
    module = nullptr;
  }
  why = "the chart module " + std::string(kChartPngModule) +
        " (built with Qt, together with the window) was not found; looked for:" + tried;
  return false;
}

ChartPngWriter::ChartPngWriter() {
  std::string why;
  if (!LoadChartPngModule(why)) throw std::runtime_error(why);
  draw_ = Symbol<ZelvanaChartPngDraw>(kChartPngDrawSymbol);
  close_ = Symbol<ZelvanaChartPngClose>(kChartPngCloseSymbol);
  const auto open = Symbol<ZelvanaChartPngOpen>(kChartPngOpenSymbol);
  char error[512] = "";
  if (draw_ && close_) session_ = open(error, sizeof error);
  if (!session_) throw std::runtime_error(std::string("Cannot draw charts: ") + error);
}

ChartPngWriter::~ChartPngWriter() {
  if (session_) close_(session_);
}

std::string ChartPngWriter::Image(const ChartModel& chart) {
  char error[1024] = "";
  std::string png;
  if (draw_(session_, &chart, &png, error, sizeof error) != 0) throw std::runtime_error(error);
  return png;
}

}  // namespace zelvana::cli
