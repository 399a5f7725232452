// The help files' readers (the format is in help/format.h).
//
// The index is read once, through a small buffer, as the program installs itself. A topic is
// read forward, record by record, into the page buffers. Bytes the file does not hold (it
// ends inside a record, or a read fails) read as the end byte, so a short file gives a short
// topic and never stale text.
#include <cmath>
#include <cstring>

#include "help/help.h"
#include "platform/machine.h"
#include "popup/popup.h"

namespace help {

const core::Text<7> HelpBaseName("Quorvel");
char HelpDirectory[PathCapacity];
char TopicFilePath[PathCapacity];
char IndexFilePath[PathCapacity];
HelpEntry HelpIndex[IndexSize + 1];
int16_t TopicCount;

uint8_t RecordBuffer[RecordSize];
int16_t ReadPosition = RecordSize + 1;
Name SelectedTopic;
int16_t CurrentTopic;
Name RelatedTopics[MaxRelated + 1];
int16_t RelatedCount;
PageLine TopicLines[MaxLines + 1];
int16_t LineCount;

namespace {

// ---- Where the bytes come from: the machine's files, or memory ------------------------------
struct MemoryFile {
  const uint8_t* data;
  uint32_t size;
  uint32_t position;
};

bool fromMemory = false;
MemoryFile memoryIndex, memoryTopics;

bool EndsWith(const char* path, const char* suffix) {
  const size_t n = std::strlen(path), m = std::strlen(suffix);
  return n >= m && std::strcmp(path + n - m, suffix) == 0;
}

// In memory the handle says which file: 0 the index, 1 the topics.
MemoryFile* Memory(int16_t handle) { return handle == 0 ? &memoryIndex : handle == 1 ? &memoryTopics : nullptr; }

int16_t OpenRead(const char* path) {
  if (!fromMemory) return platform::FileOpenRead(path);
  const int16_t handle = EndsWith(path, ".HFX") ? 0 : EndsWith(path, ".HFT") ? 1 : -1;
  MemoryFile* file = Memory(handle);
  if (file == nullptr || file->data == nullptr) return -1;
  file->position = 0;
  return handle;
}

int32_t Read(int16_t handle, uint8_t* buffer, int32_t count) {
  if (!fromMemory) return platform::FileRead(handle, buffer, count);
  MemoryFile* file = Memory(handle);
  if (file == nullptr || count < 0) return -1;
  const uint32_t left = file->position < file->size ? file->size - file->position : 0;
  const uint32_t n = static_cast<uint32_t>(count) < left ? static_cast<uint32_t>(count) : left;
  std::memcpy(buffer, file->data + file->position, n);
  file->position += n;
  return static_cast<int32_t>(n);
}

bool Seek(int16_t handle, uint32_t position) {
  if (!fromMemory) return platform::FileSeek(handle, position);
  MemoryFile* file = Memory(handle);
  if (file == nullptr) return false;
  file->position = position;
  return true;
}

void Close(int16_t handle) {
  if (!fromMemory) platform::FileClose(handle);
}

// ---- Paths -------------------------------------------------------------------------------
// dir + name into out; false, and out emptied, when the whole path does not fit.
bool JoinPath(char* out, const char* dir, const char* name) {
  const size_t n = std::strlen(dir), m = std::strlen(name);
  if (n + m + 1 > static_cast<size_t>(PathCapacity)) {
    out[0] = 0;
    return false;
  }
  std::memcpy(out, dir, n);
  std::memcpy(out + n, name, m + 1);
  return true;
}

// The name of one of the two files: HelpBaseName and the extension, as a C string.
void FileName(char* out, const char* extension) {
  int k = 0;
  for (int i = 0; i < HelpBaseName.Length(); ++i) out[k++] = static_cast<char>(HelpBaseName[i]);
  for (const char* e = extension; *e; ++e) out[k++] = *e;
  out[k] = 0;
}

// True when dir holds a topic file this program can read; the paths are then set from dir.
bool UseDirectory(const char* dir) {
  char dirWithSlash[PathCapacity];
  const size_t n = std::strlen(dir);
  if (n == 0 || n + 2 > static_cast<size_t>(PathCapacity)) return false;
  std::memcpy(dirWithSlash, dir, n + 1);
  if (dirWithSlash[n - 1] != '/') {
    dirWithSlash[n] = '/';
    dirWithSlash[n + 1] = 0;
  }
  char topicName[16], indexName[16];
  FileName(topicName, ".HFT");
  FileName(indexName, ".HFX");
  char topicPath[PathCapacity], indexPath[PathCapacity];
  if (!JoinPath(topicPath, dirWithSlash, topicName) || !JoinPath(indexPath, dirWithSlash, indexName)) return false;
  // Once as the text it is, once as the file of records the viewer reads. Both opens are for
  // reading only: the file is never written, and an installed copy may belong to root.
  const int16_t asText = OpenRead(topicPath);
  if (asText < 0) return false;
  Close(asText);
  const int16_t asRecords = OpenRead(topicPath);
  if (asRecords < 0) return false;
  Close(asRecords);
  std::memcpy(HelpDirectory, dirWithSlash, std::strlen(dirWithSlash) + 1);
  std::memcpy(TopicFilePath, topicPath, std::strlen(topicPath) + 1);
  std::memcpy(IndexFilePath, indexPath, std::strlen(indexPath) + 1);
  return true;
}

void WriteConsole(core::Chars text) { platform::ConsoleWriteLine(text.data, static_cast<uint16_t>(text.length)); }

void NotFoundMessage() {
  core::Line line("Help file ");
  line.Append(HelpBaseName);
  line.Append(" not found");
  WriteConsole(line);
}

// ---- The index file as a text file -------------------------------------------------------
constexpr int None = -1;
constexpr int32_t IndexReadLimit = 256 * 1024;

struct TextReader {
  int16_t handle;
  uint8_t buffer[512];
  int32_t length, next;
  int32_t total;  // bytes read from the file so far
  bool ended;     // the end of the file, Ctrl-Z, or the read limit
  bool failed;    // a read error: nothing of the file can be trusted

  // The next byte without taking it, or None at the end.
  int Peek() {
    if (ended) return None;
    if (next == length) {
      const int32_t room = IndexReadLimit - total;
      length = room <= 0 ? 0 : Read(handle, buffer, room < int32_t{sizeof buffer} ? room : int32_t{sizeof buffer});
      if (length > 0) total += length;
      next = 0;
      if (length <= 0) {
        failed = length < 0;
        length = 0;
        ended = true;
        return None;
      }
    }
    if (buffer[next] == CtrlZ) {
      ended = true;
      return None;
    }
    return buffer[next];
  }
  void Take() { ++next; }

  // The rest of the line; the first `keep` characters go into text when it is given.
  template <int Capacity>
  void ReadLine(core::Text<Capacity>* text, int keep) {
    if (text) text->Clear();
    for (int b = Peek(); b != None; b = Peek()) {
      Take();
      if (b == CR) {
        if (Peek() == LF) Take();
        return;
      }
      if (text && text->Length() < keep) text->Append(static_cast<uint8_t>(b));
    }
  }
  void SkipLine() { ReadLine<1>(nullptr, 0); }

  // A number: blanks, control bytes and line ends before it are skipped, and it ends at the
  // next byte of 32 or less; the rest of its line is skipped. False when the number is longer
  // than any number can sensibly be.
  bool ReadNumberText(core::Line& text) {
    text.Clear();
    while (Peek() != None && Peek() <= ' ') Take();
    bool fits = true;
    for (int b = Peek(); b != None && b > ' '; b = Peek()) {
      Take();
      if (text.Length() == core::Line::Capacity_) fits = false;
      text.Append(static_cast<uint8_t>(b));
    }
    SkipLine();
    return fits;
  }
};

TextReader Index;

bool ReadTextPosition(core::Real48& out) {
  core::Line text;
  if (!Index.ReadNumberText(text)) return false;
  out = core::Real48();
  return text.Empty() || core::TextToReal(text.Data(), text.Length(), out);
}

bool ReadCount(int16_t& out) {
  core::Line text;
  if (!Index.ReadNumberText(text)) return false;
  out = 0;
  if (text.Empty()) return true;
  int32_t value = 0;
  if (!core::TextToWhole(text.Data(), text.Length(), value) || value < -32768 || value > 32767) return false;
  out = static_cast<int16_t>(value);
  return true;
}

bool IsVacant(const Name& name) { return name.Length() == 1 && name[0] == VacantMark; }

void MakeVacant(HelpEntry& entry) {
  entry.TopicName.Clear();
  entry.TopicName.Append(VacantMark);
  entry.TextPosition = core::Real48();
  entry.RelatedCount = 0;
}

// Reads the 200 entries; false when the file cannot be read at all.
bool ReadIndexFile() {
  Index.handle = OpenRead(IndexFilePath);
  if (Index.handle < 0) return false;
  Index.length = Index.next = Index.total = 0;
  Index.ended = Index.failed = false;
  for (int n = 1; n <= IndexSize; ++n) {
    HelpEntry& entry = HelpIndex[n];
    Index.ReadLine(&entry.TopicName, Name::Capacity_);
    // A number that does not read leaves nothing trustworthy after it: the entries before it
    // stay, this one and the rest are vacant.
    if (!ReadTextPosition(entry.TextPosition) || !ReadCount(entry.RelatedCount)) {
      for (int k = n; k <= IndexSize; ++k) MakeVacant(HelpIndex[k]);
      break;
    }
    if (!IsVacant(entry.TopicName)) TopicCount = static_cast<int16_t>(n);
    if (Index.failed) break;
  }
  Close(Index.handle);
  return !Index.failed;
}

// ---- The topic file ----------------------------------------------------------------------
constexpr int32_t MaxRecord = 32767;

int16_t topicFile = -1;
int32_t lastRecord = -1;  // the record in RecordBuffer; -1 when none could be read

// Record n into RecordBuffer; whatever the file does not give reads as the end byte.
void ReadRecordAt(int32_t n) {
  std::memset(RecordBuffer, TopicEnd, sizeof RecordBuffer);
  lastRecord = n;
  ReadPosition = 1;
  if (n < 0 || n > MaxRecord || topicFile < 0) return;
  if (!Seek(topicFile, static_cast<uint32_t>(n) * RecordSize)) return;
  const int32_t got = Read(topicFile, RecordBuffer, RecordSize);
  if (got < 0) std::memset(RecordBuffer, TopicEnd, sizeof RecordBuffer);
}

void ReadFollowingRecord() { ReadRecordAt(lastRecord < 0 ? -1 : lastRecord + 1); }

// The next byte of the topic text, reading the following record when this one is used up.
uint8_t NextByte() {
  if (ReadPosition > RecordSize) ReadFollowingRecord();
  return RecordBuffer[ReadPosition - 1];
}

}  // namespace

// ---- Loading the index -------------------------------------------------------------------
void LoadHelpIndex() {
  for (HelpEntry& entry : HelpIndex) entry = HelpEntry{};
  TopicCount = 0;
  CurrentTopic = 0;
  HelpDirectory[0] = TopicFilePath[0] = IndexFilePath[0] = 0;

  // The directory current at installation when the files are there; else the ones shipped
  // with the program, so that help works wherever the user starts it.
  char dir[PathCapacity];
  bool found = platform::CurrentDirectory(dir, PathCapacity) && UseDirectory(dir);
  if (!found) found = platform::DataDirectory(dir, PathCapacity) && UseDirectory(dir);

  if (!found || !ReadIndexFile()) {
    for (HelpEntry& entry : HelpIndex) entry = HelpEntry{};
    TopicCount = 0;
    NotFoundMessage();
  }
  if (TopicCount == 0) WriteConsole("No help recorded in file");
}

// ---- Reading a topic ---------------------------------------------------------------------
bool OpenTopicFile() {
  CloseTopicFile();
  if (TopicFilePath[0] == 0) return false;
  topicFile = OpenRead(TopicFilePath);
  return topicFile >= 0;
}

void CloseTopicFile() {
  if (topicFile >= 0) Close(topicFile);
  topicFile = -1;
}

void ReadTopicRecord(int16_t n) { ReadRecordAt(n); }

core::Line ReadTopicLine() {
  core::Line line;
  // Each byte either ends the line or moves on, and every byte past the file reads as the
  // end byte, so the loop ends within the file.
  for (;;) {
    const uint8_t b = NextByte();
    if (b == TopicEnd) return line;
    ++ReadPosition;
    if (b == LineEnd) return line;
    line.Append(b);  // a character beyond the 80th is read and dropped
  }
}

void LoadTopic() {
  Name wanted = SelectedTopic;
  popup::UpCaseText(wanted);
  int found = 0;
  for (int n = 1; n <= IndexSize; ++n) {
    Name name = HelpIndex[n].TopicName;
    popup::UpCaseText(name);
    if (name == wanted) found = n;
  }
  CurrentTopic = static_cast<int16_t>(found);
  if (found == 0) return;

  const HelpEntry& entry = HelpIndex[found];
  const int related = entry.RelatedCount < 0 ? 0 : entry.RelatedCount;
  RelatedCount = static_cast<int16_t>(related < MaxRelated ? related : MaxRelated);
  for (Name& name : RelatedTopics) name.Clear();
  for (PageLine& line : TopicLines) line.Clear();
  LineCount = 0;

  const double position = entry.TextPosition.ToDouble();
  if (position < 1) {
    CurrentTopic = 0;
    return;
  }
  // A position past the last record the file can address reads as an empty topic.
  const double record = std::floor((position - 1) / RecordSize);
  if (record > MaxRecord) {
    ReadRecordAt(-1);
  } else {
    ReadTopicRecord(static_cast<int16_t>(record));
    // 1 to 1000, or 1001 for a fraction that rounds up: the next record's first byte.
    ReadPosition = static_cast<int16_t>(std::floor(position - record * RecordSize + 0.5));
  }

  // Related names beyond the sixth are read and dropped, so the body starts after them all.
  for (int k = 1; k <= related; ++k) {
    const core::Line line = ReadTopicLine();
    if (k <= MaxRelated) RelatedTopics[k].Assign(line);
  }
  int k = 0;
  do {
    ++k;
    TopicLines[k].Assign(ReadTopicLine());
  } while (NextByte() != TopicEnd && k < MaxLines);
  LineCount = static_cast<int16_t>(k);
}

// ---- The memory seam ---------------------------------------------------------------------
void UseMemoryHelpFiles(const uint8_t* index, uint32_t indexSize, const uint8_t* topics, uint32_t topicsSize) {
  CloseTopicFile();
  fromMemory = true;
  memoryIndex = {index, indexSize, 0};
  memoryTopics = {topics, topicsSize, 0};
}

void UseDiskHelpFiles() {
  CloseTopicFile();
  fromMemory = false;
  memoryIndex = memoryTopics = {};
}

}  // namespace help
