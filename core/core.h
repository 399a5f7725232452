// The calculator core: the registers, the result tape, the one error display, and every
// calculation. Commands read and write the registers directly and draw their own fields
// through the pop-up layer's screen writes.
#pragma once

#include <cstdint>

#include "core/real48.h"
#include "core/text.h"

namespace core {

// ---- Command codes: the key that ended a number entry --------------------------------------
namespace code {
inline constexpr int16_t Trans = 1, Square = 2, MemoryIn = 3, MemoryAdd = 4;
inline constexpr int16_t SetN = 5, SetRate = 6, SetPV = 7, SetFV = 8, SetPMT = 9, Help = 10;
inline constexpr int16_t SquareRoot = 11, PowerKey = 12, MemoryRecall = 13, MemorySubtract = 14;
inline constexpr int16_t ComputeN = 15, ComputeRate = 16, ComputePV = 17, ComputeFV = 18, ComputePMT = 19;
inline constexpr int16_t ShiftF10 = 20, Percent = 21, ExchangeXY = 22, ExchangeXM = 23, ConstantIn = 24;
inline constexpr int16_t ChangeSign = 25, Balance = 26, CapitalInterest = 27, APR = 28, Mode = 29;
inline constexpr int16_t AltF10 = 30, Delete = 31, End = 32, Point = 33, Backspace = 34, Left = 35;
inline constexpr int16_t Esc = 36, Divide = 37, Multiply = 38, Subtract = 39, Add = 40, Equals = 41;
inline constexpr int16_t ClearRegisters = 42, ClearMemory = 43, ClearEntry = 44, ClearAll = 45;
inline constexpr int16_t HelpClosed = -10;  // left by the help viewer so that the loop goes on
}  // namespace code

// ---- Constants ----------------------------------------------------------------------------
extern const Real48 RangeMax;  // 99999999999, the largest value the display holds
extern const Real48 RangeMin;  // -9999999999
extern const Real48 MinRate;   // 0.001, the smallest rate a division by r accepts
extern const Real48 One;
extern const Real48 Hundred;  // rates are percentages

// ---- Registers, in the order of the panel's table -----------------------------------------
extern Label ConstantLabel;  // label of the operation = repeats with the Constant
extern int16_t ConstantOp;   // that operation's code: 0, 12, 37, 38, 39 or 40
extern int16_t PendingOp;    // binary operation waiting for its second operand, or 0
extern Real48 Memory;
extern Real48 N;
extern Real48 Rate;  // interest per period, in percent
extern Real48 PV;
extern Real48 FV;
extern Real48 PMT;
extern char AnnuityMode;  // 'A' Advance (payments at the start of a period), 'B' Arrears
extern Real48 Y;          // the running result of the chain
extern Real48 X;          // the display register
extern Real48 Constant;   // right operand that = applies with ConstantOp

// ---- State of one activation shared by the commands and the pop-up loop --------------------
struct TapeEntry {
  Real48 value;
  Label label;
};
inline constexpr int TapeLength = 10;
// Entries 1..10 (index 0 unused); entry i stands on screen row i, entry 10 is the newest.
extern TapeEntry ResultTape[TapeLength + 1];
extern Line OpLabel;         // label of the command run in this cycle (3 characters shown)
extern int16_t CommandCode;  // the code of the key that ended this cycle's entry

// Sets the registers to their installation values.
void InitRegisters();

// ---- Errors and range ---------------------------------------------------------------------
// The error display: "    -Error-" over the entry field, the newest tape entry 0 with label
// "Err", one beep, one key waited for and consumed, then Y := 0 and X := 0.
void ShowError();
// ShowError when X lies outside RangeMin..RangeMax.
void CheckRange();

// ---- Chain arithmetic, memory and constant ------------------------------------------------
void ExecutePending();
// base := base ^ exponent, where a negative exponent -n takes the n-th root; ShowError and 0
// for a base of zero or below, or when the logarithm of the result reaches 35.
void Power(Real48& base, Real48 exponent);

void OperatorKey(int16_t operatorCode);  // / * - + and Xn: codes 37-40 and 12
void EqualsKey();
void SquareKey();
void SquareRootKey();
void ChangeSignKey();
void ExchangeXYKey();
void PercentKey();
void MemoryInKey();
void MemoryRecallKey();
void MemoryAddKey();
void MemorySubtractKey();
void ExchangeXMKey();
void MemoryClearKey();
void ConstantInKey();
void ClearEntryKey();
void ClearAllKey();
void ClearRegistersKey();

// ---- Time value of money ------------------------------------------------------------------
void SetRegisterKey(int16_t setCode);  // F5-F9: codes 5-9
void ComputeKey(int16_t computeCode);  // Shift-F5 to Shift-F9: codes 15-19
void ModeKey();                        // Alt-F9
void ComputePresentValue();
void ComputeFutureValue();
// Purpose 'C' stores the payment in PMT and shows it; 'T' (a search step) leaves it in X.
void ComputePayment(char purpose);
// ComputePayment('T') for the searches: false when the step showed the error display (a failed
// test, power or divisor), X then being 0.
bool ComputePaymentStep();
void SolvePeriods();
void SolveRate();

// ---- Balance, capital/interest and APR ----------------------------------------------------
void BalanceAfter();
void CapitalInterest();
void AnnualRate();

}  // namespace core
