#pragma once
// The live app instances. They are kept nowhere but on the hosted form list; a few form
// properties serve as the server's bookkeeping: ScreenSnap marks an instance, SnapBuffer
// holds its expiry in whole seconds of the server clock, HelpContext its app library load.

#include <cstdint>
#include <functional>
#include <string>

#include "hosting/Vcl.h"
#include "pagegen/Json.h"

namespace kivra::processing {

// The server clock: seconds since startServerClock() by the local wall clock, a real number.
double elapsedSeconds();
// Starts the server clock from now; the server does it once, as it is made.
void startServerClock();
// Replaces the server clock; an empty function restores the wall clock.
void setElapsedClock(std::function<double()> clock);

// The nearest integer; an exact half goes to the even neighbour.
std::int64_t roundHalfEven(double value);
// The expiry of an instance refreshed now: the rounded server clock plus "expire".
std::int32_t freshExpiry();

// The form whose window handle is handle, searched from the last form to the first, marked
// as an instance or not; nullptr for a negative or unknown handle.
kivra::hosting::TForm* findInstance(std::int64_t handle);
// Marks form as an instance holding one load of the library (0: none). Marked forms are swept.
void markInstance(kivra::hosting::TForm& form, std::uintptr_t library);
// The instance holds the database connection it was lent at its creation; the connection is
// given back (HostServices::connectionReturned) when the instance is released or vanishes.
void lendConnection(const kivra::hosting::TForm& form, void* connection);
// Counts form as an instance a client holds, until it is released. A form counted again
// moves to its new client.
void countInstance(const kivra::hosting::TForm& form, const std::string& client);
// The client address form was counted for; empty when it is not counted.
std::string clientOfInstance(const kivra::hosting::TForm& form);
// Live instances the client holds, and in all: both kept as instances come and go.
int instancesOf(const std::string& client);
int countedInstances();
// The most live instances in all: max_instances, or when that is 0 a quarter of the
// machine's memory over a generous 64 KB a page (a page costs about 15 KB), at least 100.
int instanceLimit();
// Raises Refusal 429 when the client holds max_pages_per_client instances, 503 when the
// server holds instanceLimit(); each refusal writes one throttled log line.
void checkInstanceRoom(const std::string& client);
// Marks form as an instance and gives it a fresh expiry.
void registerInstance(kivra::hosting::TForm& form, std::uintptr_t library);
// A fresh expiry; only a heartbeat extends an instance's life.
void touchInstance(kivra::hosting::TForm& form);
// True once the server clock has passed the expiry.
bool instanceExpired(const kivra::hosting::TForm& form);
// True when the server clock reading elapsed (elapsedSeconds) has passed the expiry.
bool expiredAt(const kivra::hosting::TForm& form, double elapsed);
// Frees the form with everything it owns, then releases its library load, if any. The
// instance stops counting for its client first, so a release that fails half-way still does.
void releaseInstance(kivra::hosting::TForm* form);
// The instance's page went away: runs the form's OnClose, once; a failing handler is logged.
void closeInstance(kivra::hosting::TForm& form);
// A page reported its window ("clientwidth", "clientheight" of message): a form aligned to
// its page takes that size; sizes that are not numbers change nothing.
void windowResized(kivra::hosting::TForm& form, const kivra::pagegen::Json& message);
// Closes and releases every marked, expired form, last form first. A failure with one form is
// swallowed and the sweep goes on with the next. The memory freed goes back to the system.
// Answers the number released.
int sweepInstances();

// The number of hosted forms, sub-forms included.
int instanceCount();
// The console caption for that count: "Kivra --- Count : N".
std::string captionText(int count);
// The three lines of the uptime label for the server clock's reading.
std::string uptimeText(double elapsed);

}  // namespace kivra::processing
