// The x87 precision control seen by the platform's exp and log.
//
// MinGW-w64's exp and log evaluate on the x87 registers and are accurate only with the 64-bit
// significands that MinGW's own start-up code selects. Windows starts other processes, Excel
// among them, with 53-bit precision: there about one exp result in six rounds differently, and
// the same formula would give other bits in Excel than in a MinGW program. Every export
// therefore holds one of these for the length of the call. It selects 64-bit precision when the
// caller's control word says otherwise and gives the caller its own control word back on the
// way out. The library's own arithmetic is SSE2 on every target and ignores the x87 control
// word; only the values of exp and log are affected. Elsewhere the guard does nothing. The
// "memory" clobbers keep the compiler from moving a call of exp or log across the switch.
#ifndef TELMAROK_NUMERICS_X87_PRECISION_H
#define TELMAROK_NUMERICS_X87_PRECISION_H

namespace telmarok {

#if defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
class ExtendedX87Precision {
 public:
  ExtendedX87Precision() {
    __asm__ volatile("fnstcw %0" : "=m"(caller_) : : "memory");
    const auto extended = static_cast<unsigned short>(caller_ | PRECISION_CONTROL);
    if (extended != caller_) __asm__ volatile("fldcw %0" : : "m"(extended) : "memory");
  }
  ~ExtendedX87Precision() {
    if ((caller_ & PRECISION_CONTROL) != PRECISION_CONTROL) __asm__ volatile("fldcw %0" : : "m"(caller_) : "memory");
  }
  ExtendedX87Precision(const ExtendedX87Precision&) = delete;
  ExtendedX87Precision& operator=(const ExtendedX87Precision&) = delete;

 private:
  static constexpr unsigned short PRECISION_CONTROL = 0x0300;  // bits 8-9: 11 = 64-bit significands
  unsigned short caller_;
};
#else
class ExtendedX87Precision {
 public:
  ExtendedX87Precision() {}  // user-provided, so that an otherwise unused guard draws no warning
  ExtendedX87Precision(const ExtendedX87Precision&) = delete;
  ExtendedX87Precision& operator=(const ExtendedX87Precision&) = delete;
};
#endif

}  // namespace telmarok

#endif
