#include "reports/side_outputs.h"

#include "reports/web_text.h"

namespace tovask {

namespace {

class SideOutputs : public AreaSink {
 public:
  SideOutputs(std::vector<std::unique_ptr<ModernSink>> outputs, int run_year)
      : outputs_(std::move(outputs)), lines_(run_year, [this](const ModernLine& line) {
          const bool plain = is_plain_web_text(line.line);
          for (const auto& output : outputs_) output->modern_line(line, plain);
        }) {}

  void begin_area(const ListedArea& area) override {
    for (const auto& output : outputs_) output->begin_area(area);
    lines_.start_file();
  }
  void line(std::string_view line) override { lines_.line(line); }
  void end_area(const AreaTotals& totals) override {
    lines_.end_file();
    for (const auto& output : outputs_) output->end_area(totals);
  }
  void finish(const BoardSummary& summary) override {
    for (const auto& output : outputs_) output->finish(summary);
  }
  void commit() override {
    for (const auto& output : outputs_) output->commit();
  }

 private:
  std::vector<std::unique_ptr<ModernSink>> outputs_;
  ModernFileReader lines_;
};

}  // namespace

std::unique_ptr<AreaSink> make_side_outputs(std::vector<std::unique_ptr<ModernSink>> outputs,
                                            int run_year) {
  return std::make_unique<SideOutputs>(std::move(outputs), run_year);
}

}  // namespace tovask
