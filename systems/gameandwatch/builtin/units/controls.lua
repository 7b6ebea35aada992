return {tmousebutton = 0, mbleft = 0, crhelp = 0, crhandpoint = 0, crdefault = 0}
