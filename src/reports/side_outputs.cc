/*
 * Fans one area stream out to several outputs, so that the modern reading is done once. line()
 * feeds the reader, whose callback works out the plain flag and the entry's news, then passes both
 * with the line to the outputs in vector order. The other calls are forwarded to them in the same
 * order.
 */
#include "reports/side_outputs.h"

#include "reports/web_text.h"

namespace tovask {

namespace {

class SideOutputs : public AreaSink {
 public:
  SideOutputs(std::vector<std::unique_ptr<ModernSink>> outputs, int run_year, EntryTracker* tracker)
      : outputs_(std::move(outputs)),
        tracker_(tracker),
        lines_(run_year, [this](const ModernLine& line) {
          const bool plain = is_plain_web_text(line.line);
          if (line.kind == ModernKind::entry) {
            // A continuation takes neither branch, so it carries the news of the entry above it; a
            // text line clears it.
            news_ = tracker_ ? tracker_->entry(line) : EntryNews{};
          } else if (line.kind == ModernKind::text) {
            news_ = EntryNews{};
          }
          for (const auto& output : outputs_) output->modern_line(line, plain, news_);
        }) {}

  void begin_area(const ListedArea& area) override {
    if (tracker_) tracker_->begin_area(area);
    for (const auto& output : outputs_) output->begin_area(area);
    lines_.start_file();
    news_ = EntryNews{};
  }
  void line(std::string_view line) override { lines_.line(line); }
  void end_area(const AreaTotals& totals) override {
    // Ended before the tracker and the outputs, so that lines delivered here still belong to this
    // area.
    lines_.end_file();
    if (tracker_) tracker_->end_area();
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
  // Not owned and may be null, in which case entries get empty news; it must outlive this object.
  EntryTracker* tracker_;
  EntryNews news_;  // the entry's that the line belongs to
  ModernFileReader lines_;
};

}  // namespace

std::unique_ptr<AreaSink> make_side_outputs(std::vector<std::unique_ptr<ModernSink>> outputs,
                                            int run_year, EntryTracker* tracker) {
  return std::make_unique<SideOutputs>(std::move(outputs), run_year, tracker);
}

}  // namespace tovask
