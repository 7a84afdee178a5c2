ptf ~
# MODFLOW 6 WEL package of the semi wells: one row per line of utils-zoreziri-pumping_multipliers-semi.dat,
# filled by pumping-multipliers --fill; layer, row and column from the well name.
BEGIN options
END options

BEGIN dimensions
  MAXBOUND  4
END dimensions

BEGIN period  1
  1   3  10  ~ s_c50l1_          ~
  1  12  18  ~ s_c238l1_         ~
  2  12  18  ~ s_c238l2_         ~
  1  19   3  ~ s_c363l1_         ~
END period
