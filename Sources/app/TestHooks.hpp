#pragma once
// A small scripted driver for end-to-end tests of the program. Built only into the program's
// test build (quillomet_scripted), never into the program users start, and active only when
// QUILLOMET_TEST_SCRIPT names a script file.
// Its steps act on the program's own windows only: wait for windows and loads, click a named
// button, press keys, print a window's state, and save a window's picture as a PNG file.
//
// Script: one step per line, blank lines and "#" lines ignored; windows are numbered from 1
// in the order they opened.
//   wait-windows N          wait until N document windows are open
//   wait-loaded N           wait until window N shows a tree and no load runs
//   activate N              bring window N to the front and wait until it is active
//   click N NAME            click the button named NAME in window N
//   key N SEQUENCE          press SEQUENCE (e.g. "Ctrl+Q") in window N
//   report N                print window N's title, file, number of people and view mode
//   screenshot N FILE.png   save window N's picture (FILE absolute, ending in .png)
//   type N NAME TEXT        type TEXT (the rest of the line) into the text field named NAME
//   print TEXT              print TEXT
//   wait-update-idle        wait until no update check or preparation runs
//   report-update           print the installed version and the update controller's state
//   quit                    quit as the Quit command does
//   screenshot-update FILE.png   save the update sheet's picture once it is shown
//   save-as FILE            the next dialog for a file to write answers FILE
//   wait-closed export      wait until the website export window is closed
//   wait-alert TEXT         wait until an alert whose printed line contains TEXT was answered
// Where a step names window N, "editor" names the person editor's window instead, and "export"
// the website export window (for click, key, type and screenshot, once it is on screen).
// Alerts and questions are answered at once with their first (default) button, and each is
// printed as "alert TITLE | MESSAGE | INFORMATIVE TEXT".
// Progress goes to standard output, prefixed "quillomet-test: ", and is also appended to the
// file QUILLOMET_TEST_LOG names, if any (a program the script has restarted writes there too).
// A step that fails or times out ends the program with status 3.
class QuillometApp;

namespace TestHooks {

// Starts the script named by QUILLOMET_TEST_SCRIPT, if any.
void startFromEnvironment(QuillometApp& app);

}  // namespace TestHooks
