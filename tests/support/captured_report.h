#pragma once
// A body run as the program runs it (RunProgram: the exit procedures, the end by Halt or
// a run-time error), with the run-time error report kept in capturedReport instead of
// written out. A test may write into it too, to trace what ran in which order.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/program.h"

inline std::string capturedReport;
inline std::function<void()> capturedBody;  // RunProgram takes a plain function

inline int RunCapturingReport(std::function<void()> body, std::vector<const char*> argv = {"pxgconv"}) {
  capturedReport.clear();
  capturedBody = std::move(body);
  return RunProgram(static_cast<int>(argv.size()), argv.data(), [] {
    SetReportWriter([](uint8_t byte) { capturedReport.push_back(static_cast<char>(byte)); });
    capturedBody();
  });
}
