// The registrations of the worksheet functions that came after the first catalogue: the
// sensitivities of the Bachelier price, present values and the normal volatility of a Black
// quote. add_later_registrations puts them after the 22 records of the first catalogue on both
// bitnesses, in the order written here, each under its prefixed name first, as Bachelier.
//
// They are pure, keep no state and take and return doubles by value, so Excel may compute them
// on several threads at once: the type texts carry the thread-safe mark "$", which the Excel 12
// API knows and which is left out under the Excel 4 API.
#include "addin/registry.h"

using telmarok::add_later_registrations;

namespace {

const char forward_help[] = "the forward price of the underlying";
const char strike_help[] = "the strike, in the units of the forward";
const char sigma_help[] = "the normal volatility, in units of the forward per square root of T's unit";
const char t_help[] = "the time to expiry, in any unit (sigma and theta are per that unit)";
const char q_help[] = "the call/put flag: q >= 0 a call, q < 0 a put; only its sign is read";
const char discount_help[] = "the discount factor (or a swaption's annuity), positive and finite";

const char sensitivity_arguments[] = "forward,strike,sigma,T,q";
const char sensitivity_type[] = "BBBBBB$";

int sensitivity(const char* procedure, const char* help) {
  return add_later_registrations(procedure, {".", ""}, sensitivity_type, sensitivity_arguments, help,
                                 {forward_help, strike_help, sigma_help, t_help, q_help});
}

int delta_registration = sensitivity(
    "BachelierDelta", "returns the Bachelier delta: the derivative of the undiscounted price in the forward.");
int dual_delta_registration = sensitivity(
    "BachelierDualDelta", "returns the Bachelier dual delta: the derivative of the undiscounted price in the strike.");
int gamma_registration = sensitivity(
    "BachelierGamma", "returns the Bachelier gamma: the second derivative of the undiscounted price in the forward.");
int vega_registration = sensitivity(
    "BachelierVega", "returns the Bachelier vega: the derivative of the undiscounted price in sigma.");
int theta_registration = sensitivity(
    "BachelierTheta",
    "returns the Bachelier theta: the change of the undiscounted price as one unit of T passes (minus its "
    "derivative in T).");
int vanna_registration = sensitivity(
    "BachelierVanna", "returns the Bachelier vanna: the derivative of the undiscounted delta in sigma.");
int volga_registration = sensitivity(
    "BachelierVolga", "returns the Bachelier volga: the second derivative of the undiscounted price in sigma.");
int digital_registration = sensitivity(
    "BachelierDigital",
    "returns the probability of finishing in the money: the undiscounted cash-or-nothing price.");

int pv_registration = add_later_registrations(
    "BachelierPV", {".", ""}, "BBBBBBB$", "forward,strike,sigma,T,q,discount",
    "returns the present value of a Bachelier option: the discount factor times the undiscounted price.",
    {forward_help, strike_help, sigma_help, t_help, q_help, discount_help});

int telmarok_pv_registration = add_later_registrations(
    "TelmarokPV", {".", ""}, "BBBBBBB$", "pv,forward,strike,T,q,discount",
    "returns the normal (aka 'Bachelier') volatility that matches the given present value.",
    {"the present value of the option", forward_help, strike_help, t_help, q_help, discount_help});

int normal_vol_from_black_registration = add_later_registrations(
    "NormalVolFromBlack", {".", ""}, "BBBBBB$", "forward,strike,black_vol,T,shift",
    "returns the normal volatility that gives the price of a shifted Black-76 (lognormal) volatility.",
    {forward_help, strike_help, "the Black-76 volatility of forward + shift, per square root of T's unit", t_help,
     "the shift added to forward and strike (forward + shift and strike + shift positive)"});

}  // namespace
