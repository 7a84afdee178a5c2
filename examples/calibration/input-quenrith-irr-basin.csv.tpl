ptf ~
name,row,column,depth,use,pumping
w_c86l1_,5,6,55,irrigation,~q_a           ~
w_c86l2_,5,6,55,irrigation,~q_a           ~
w_c155l1_,8,15,95,irrigation,~q_b           ~
w_c155l2_,8,15,95,irrigation,~q_b           ~
w_c155l3_,8,15,95,irrigation,~q_b           ~
w_c265l2_,14,5,90,irrigation,~q_c           ~
w_c265l3_,14,5,90,irrigation,~q_c           ~
w_c332l1_,17,12,45,irrigation,~q_d           ~
w_c332l2_,17,12,45,irrigation,~q_d           ~
