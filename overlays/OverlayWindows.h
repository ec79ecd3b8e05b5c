// What the overlay and the lineup panel do alike with their windows.
#pragma once

#include "ui/Forms.h"

// Places the form's window above all windows that are not topmost (making the window now).
void MakeTopmost(TForm& Form);
// Lets the pointer move the form as if its caption were dragged, until the button is released.
void DragByCaption(TForm& Form);
