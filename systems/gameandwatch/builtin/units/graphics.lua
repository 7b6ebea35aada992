local class = system.loadunit('class')
return {tfont = class.new(), default_charset = 0, clwhite = 0xffffffff, clfuchsia = 0xffff00ff, clwindowtext = 0xff000000}
