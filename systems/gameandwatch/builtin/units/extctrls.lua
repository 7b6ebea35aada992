return {timage = system.newimage, ttimer = system.newtimer}
