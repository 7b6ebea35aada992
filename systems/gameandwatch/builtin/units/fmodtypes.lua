return {pfsoundsample = system.newsound, fsound_free = -1}
