return {tshiftstate = 0, ssleft = 0, tacenter = 0}
