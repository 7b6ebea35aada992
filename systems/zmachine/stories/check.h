! The checks of the project's Z-machine test stories: one "PASS name" or "FAIL name"
! line per check, and a closing "DONE passes fails" line that the tests read from the
! screen.
Global passes;
Global fails;

[ Check name ok;
  if (ok) { passes++; print "PASS "; } else { fails++; print "FAIL "; }
  print (string) name;
  new_line;
];

[ CheckValue name got want;
  if (got == want) { passes++; print "PASS "; print (string) name; new_line; return; }
  fails++;
  print "FAIL ", (string) name, " (got ", got, ", want ", want, ")";
  new_line;
];

[ Done;
  print "DONE ", passes, " ", fails;
  new_line;
];
