form1__top:"@@TOP@@",
input_query_visible:false,
input_query_caption:"Input Query",
input_query_inputname:"new",
input_query_cancelcaption:"Cancel",
input_query_okcaption:"OK",
input_query_inputdefault:"",
input_query_method:"processinputquery",
input_query_handle:0,
ky_upload__acc:'',
ky_upload__dir:'',
clientid:[!handle!],
ky_upload__formhandle:0,
kyloading:false,
kyloading__cap:"loading ...",
shuntflag:[!shuntflag!]
}
},/*[data_end]*/
