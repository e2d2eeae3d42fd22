// Every worker of the station holds three pipes in the station: the station takes every descriptor the
// system allows it.
#pragma once

// Raises the soft open-file limit to the hard one; returns the limit now in force (0 if unknown).
long RaiseOpenFileLimit();
