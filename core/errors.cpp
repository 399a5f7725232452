// The calculator's one failure report, and the range test that leads to it. An error is not
// a state: it is shown, one key is waited for, X and Y are cleared, and the caller goes on.
#include "core/core.h"
#include "popup/popup.h"

namespace core {

void ShowError() {
  popup::WriteAt("    -Error-", popup::XField.column, popup::XField.row);

  TapeEntry& newest = ResultTape[TapeLength];
  newest.value = Real48();
  Line shown;
  popup::FormatNumber(newest.value, shown);
  popup::WriteAt(shown, popup::TapeValueNewest.column, popup::TapeValueNewest.row);

  newest.label.Assign("Err");
  popup::WriteAt(newest.label, popup::TapeLabelNewest.column, popup::TapeLabelNewest.row);

  popup::Beep(1);
  // The key only acknowledges the error; whatever it was, nothing else reads it.
  popup::WaitKey(popup::XField.column, popup::XField.row);

  Y = Real48();
  X = Real48();
}

void CheckRange() {
  if (X > RangeMax || X < RangeMin) ShowError();
}

}  // namespace core
