@@ITEM
kynotify(caption, text) {
    return this.$notify({title: caption, message: text, type: "warning", duration: 0, showClose: false});
},
@@END
@@ITEM
kyexecute(code) {
    eval(code);
},
@@END
@@ITEM
kyalert(code) {
    alert(code);
},
@@END
@@ITEM
kywechat(wxtype, wxvalue) {
    let msg = {m: "wechat", i: this.clientid, v: escape(wxvalue), e: wxtype};
    axios.post('/kivra/post',escape(JSON.stringify(msg)),{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{this.procResp(resp.data);});
},
@@END
@@ITEM
kyevent(val, compname, compvalue, compevent, handle) {
    let msg = {m: "event", i: handle, c: compname, v: escape(eval(compvalue)), e: compevent};
    axios.post('/kivra/post',escape(JSON.stringify(msg)),{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{this.procResp(resp.data);});
    if (val && typeof val === "object" && val.stopPropagation) {
        val.stopPropagation();
    }
},
@@END
@@ITEM
processinputquery(val) {
    this.input_query_visible = false;
    axios.post('/kivra/post','{"m":"interaction","i":'+this.input_query_handle+',"s":"inputquery","t":"'+this.input_query_method+'","v":"'+escape(this.input_query_inputdefault)+'"}',{headers:{shuntflag:[!shuntflag!]}}).then(resp =>{this.procResp(resp.data);});
},
@@END
},/*[methods_end]*/
