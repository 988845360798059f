#include "publish/side_outputs.h"

#include "publish/web_text.h"

namespace tovask {

namespace {

class SideOutputs : public AreaSink {
 public:
  SideOutputs(std::vector<std::unique_ptr<ModernSink>> outputs, int run_year, EntryTracker* tracker)
      : outputs_(std::move(outputs)),
        tracker_(tracker),
        lines_(run_year, [this](const ModernLine& line) {
          // Most lines arrive as they were listed, already looked at.
          const bool plain =
              line.line.data() == listed_.data() && line.line.size() == listed_.size()
                  ? listed_plain_
                  : is_plain_web_text(line.line);
          if (line.kind == ModernKind::entry) {
            news_ = tracker_ ? tracker_->entry(line) : EntryNews{};
          } else if (line.kind == ModernKind::text) {
            news_ = EntryNews{};
          }
          for (ModernSink* output : readers_) output->modern_line(line, plain, news_);
        }) {
    for (const auto& output : outputs_) {
      (output->reads_lines() ? readers_ : listeners_).push_back(output.get());
    }
    if (listeners_.size() == 1 && readers_.empty() && tracker_ == nullptr) {
      only_listener_ = listeners_.front();
    }
  }

  void begin_area(const ListedArea& area) override {
    if (tracker_) tracker_->begin_area(area);
    for (const auto& output : outputs_) output->begin_area(area);
    lines_.start_file();
    news_ = EntryNews{};
  }
  void line(std::string_view line) override {
    if (only_listener_ != nullptr) {
      only_listener_->listed_line(line);
      return;
    }
    every_output_line(line);
  }
  void end_area(const AreaTotals& totals) override {
    lines_.end_file();
    if (tracker_) tracker_->end_area();
    for (const auto& output : outputs_) output->end_area(totals);
  }
  void skip_area(const ListedArea& area) override {
    for (const auto& output : outputs_) output->skip_area(area);
  }
  void finish(const BoardSummary& summary) override {
    for (const auto& output : outputs_) output->finish(summary);
  }
  void commit() override {
    for (const auto& output : outputs_) output->commit();
  }

 private:
  // Out of line(), which then saves no register for the one output alone.
  // Plain web text holds no control character, so no LF either.
  [[gnu::noinline]] void every_output_line(std::string_view line) {
    for (ModernSink* output : listeners_) output->listed_line(line);
    // Nothing takes the lines read: they need not be read (the state learns every entry).
    if (readers_.empty() && tracker_ == nullptr) return;
    listed_ = line;
    listed_plain_ = is_plain_web_text(line);
    lines_.line(line, listed_plain_);
    listed_ = {};  // the caller's line is not kept
  }

  std::vector<std::unique_ptr<ModernSink>> outputs_;
  std::vector<ModernSink*> readers_;     // the outputs that take the lines as read
  std::vector<ModernSink*> listeners_;   // ... and as listed
  ModernSink* only_listener_ = nullptr;  // the one output, where it takes the lines as listed
  EntryTracker* tracker_;
  EntryNews news_;           // the entry's that the line belongs to
  std::string_view listed_;  // the line listed last, and whether it is plain web text
  bool listed_plain_ = false;
  ModernFileReader lines_;
};

}  // namespace

std::unique_ptr<AreaSink> make_side_outputs(std::vector<std::unique_ptr<ModernSink>> outputs,
                                            int run_year, EntryTracker* tracker) {
  return std::make_unique<SideOutputs>(std::move(outputs), run_year, tracker);
}

}  // namespace tovask
