// The help files' readers over any bytes: the index loaded at installation, every topic it
// names read through the topic reader, and every line drawn with its colour codes. The input
// is the two files: a 16-bit little-endian length of the index file, the index file, then
// the topic file. Both go through the readers' memory seam; nothing else differs from the
// disk.
#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "help/help.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void LoadAndDraw(const help::Name& name, bool draw) {
  help::SelectedTopic = name;
  help::LoadTopic();
  if (help::CurrentTopic == 0) return;
  Check(help::CurrentTopic >= 1 && help::CurrentTopic <= help::IndexSize);
  Check(help::LineCount >= 1 && help::LineCount <= help::MaxLines);
  Check(help::RelatedCount >= 0 && help::RelatedCount <= help::MaxRelated);
  Check(help::ReadPosition >= 1 && help::ReadPosition <= help::RecordSize + 1);
  for (int i = 1; draw && i <= help::LineCount; ++i) {
    const uint8_t kept = popup::CurrentAttr;
    help::WriteMarkedLine(help::TopicLines[i], static_cast<int16_t>(2 + (i - 1) % 16));
    popup::CurrentAttr = kept;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t indexSize = static_cast<size_t>(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  if (indexSize > size) indexSize = size;

  platform::headless::Reset();
  popup::ScreenSetup();
  popup::InitFrameChars();
  popup::FrameWriting = true;
  popup::SelectAttr();
  help::UseMemoryHelpFiles(data, static_cast<uint32_t>(indexSize), data + indexSize,
                           static_cast<uint32_t>(size - indexSize));
  platform::headless::SetCurrentDirectory("/fuzz/");
  help::LoadHelpIndex();
  Check(help::TopicCount >= 0 && help::TopicCount <= help::IndexSize);

  if (help::OpenTopicFile()) {
    // The listed entries, as the index page offers them.
    for (int n = 1; n <= help::TopicCount; ++n) {
      LoadAndDraw(help::HelpIndex[n].TopicName, true);
      // The related names lead on, as Enter on one of them does.
      const int related = help::CurrentTopic ? help::RelatedCount : 0;
      help::Name names[help::MaxRelated];
      for (int k = 0; k < related; ++k) names[k] = help::RelatedTopics[k + 1];
      for (int k = 0; k < related; ++k) LoadAndDraw(names[k], false);
    }
    help::CloseTopicFile();
  }
  popup::FrameWriting = false;
  help::UseDiskHelpFiles();
  return 0;
}
