ptf ~
# MODFLOW 6 WEL package of the irrigation wells: one row per line of utils-zoreziri-pumping_multipliers-irr.dat,
# filled by pumping-multipliers --fill; layer, row and column from the well name.
BEGIN options
END options

BEGIN dimensions
  MAXBOUND  9
END dimensions

BEGIN period  1
  1   5   6  ~ w_c86l1_          ~
  2   5   6  ~ w_c86l2_          ~
  1   8  15  ~ w_c155l1_         ~
  2   8  15  ~ w_c155l2_         ~
  3   8  15  ~ w_c155l3_         ~
  2  14   5  ~ w_c265l2_         ~
  3  14   5  ~ w_c265l3_         ~
  1  17  12  ~ w_c332l1_         ~
  2  17  12  ~ w_c332l2_         ~
END period
