// Added to the main page for ./soak only (the soak serves a copy of the demo
// pages with this script at the end of the main page). The driver cannot call
// into the program, so it presses keys in the page, and the page does the work
// through its own functions, as a person's clicks would: "L" pins lineups (each
// a "lockCast" call), "Z" toggles the overlay ("showZB"), "R" reloads the page.
// Each step ends in a new title, which the main window shows as its caption:
// the driver waits for it, so nothing is lost or merged. The count restarts with
// every load.
var SOAK_LOCKS_PER_KEY = 10;
var soakSteps = 0;

function soakReport(what) {
  soakSteps++;
  document.title = "soak " + soakSteps + " " + what;
}

function soakLock() {
  var done = 0;
  var last = -1;
  for (var i = 0; i < SOAK_LOCKS_PER_KEY; i++) {
    var index = (soakSteps * SOAK_LOCKS_PER_KEY + i) % LINEUPS.length;
    pinLineup(index);
    // pinLineup marks the lineup only when the program took the command.
    if (pinned == index) done++;
    last = index;
  }
  soakReport("locked " + done + " " + LINEUPS[last].name);
}

document.addEventListener("keydown", function (event) {
  if (event.keyCode == 76) soakLock();
  if (event.keyCode == 90) {
    toggleOverlay();
    soakReport("toggled");
  }
  if (event.keyCode == 82) {
    soakReport("reloading");
    location.reload();
  }
});

// A title of its own for each load, so that the driver tells one load from the next.
document.title = "Orvane soak " + new Date().getTime() + "-" + Math.floor(Math.random() * 1e9);
